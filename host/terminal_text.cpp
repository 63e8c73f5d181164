#include "terminal_text.h"

#include <cstdint>
#include <vector>

namespace host {

namespace {

const char kHex[] = "0123456789abcdef";
// How much of a long line a syntax error shows: at most this many columns,
// of which up to kBefore come before the caret.
constexpr std::size_t kWidth = 100;
constexpr std::size_t kBefore = 60;

unsigned char byte(const std::string& s, std::size_t at) { return static_cast<unsigned char>(s[at]); }

bool continuation(const std::string& s, std::size_t at, unsigned char low = 0x80,
                  unsigned char high = 0xBF) {
    return at < s.size() && byte(s, at) >= low && byte(s, at) <= high;
}

void escape_byte(std::string& out, unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

uint32_t code_point(const std::string& s, std::size_t at, std::size_t length) {
    static const unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = byte(s, at) & kLeadMask[length];
    for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(s, at + i) & 0x3Fu);
    return cp;
}

// Terminal columns a printable character takes: none for a combining mark
// or a zero-width character, two for the wide East Asian scripts and most
// emoji, else one.
std::size_t cells(uint32_t cp) {
    if ((cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
        (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x200B && cp <= 0x200F) ||
        (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
        (cp >= 0xFE20 && cp <= 0xFE2F)) {
        return 0;
    }
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
        (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
        (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
        (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

// One character of a line as shown: its bytes, its text and its width.
struct Shown {
    std::size_t start;
    std::size_t length;
    std::string text;
    std::size_t width;
    bool tab;
};

std::vector<Shown> shown_characters(const std::string& line) {
    std::vector<Shown> out;
    for (std::size_t i = 0; i < line.size();) {
        Shown c{i, utf8_length(line, i), "", 0, line[i] == '\t'};
        if (c.tab) {
            c.text = "\t";
            c.width = 8;  // at most; only used to judge how much fits
        } else if (c.length == 0 || is_control(line, i, c.length)) {
            if (c.length == 0) c.length = 1;
            for (std::size_t k = 0; k < c.length; ++k) escape_byte(c.text, byte(line, i + k));
            c.width = c.text.size();
        } else {
            c.text = line.substr(i, c.length);
            c.width = cells(code_point(line, i, c.length));
        }
        i += c.length;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

std::size_t utf8_length(const std::string& s, std::size_t at) {
    if (at >= s.size()) return 0;
    const unsigned char b = byte(s, at);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return continuation(s, at + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        const unsigned char high = b == 0xED ? 0x9F : 0xBF;  // no surrogates
        return continuation(s, at + 1, low, high) && continuation(s, at + 2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        return continuation(s, at + 1, low, high) && continuation(s, at + 2) &&
                       continuation(s, at + 3)
                   ? 4
                   : 0;
    }
    return 0;
}

bool is_control(const std::string& s, std::size_t at, std::size_t length) {
    const unsigned char b = byte(s, at);
    if (length == 1) return b < 0x20 || b == 0x7F;
    return length == 2 && b == 0xC2 && byte(s, at + 1) < 0xA0;
}

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_length(text, i);
        if (n == 0) {
            escape_byte(out, byte(text, i++));
        } else if (text[i] != '\t' && is_control(text, i, n)) {
            for (std::size_t k = 0; k < n; ++k) escape_byte(out, byte(text, i + k));
            i += n;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string statement_label(const std::string& source, int line_no, const std::string& text,
                            std::size_t max_text) {
    std::string shown = printable(text);
    if (shown.size() > max_text) {
        std::size_t cut = max_text;
        while (cut > 0 && (byte(shown, cut) & 0xC0) == 0x80) --cut;
        shown.resize(cut);
        shown += "...";
    }
    return "`" + shown + "` (" + printable(source) + ":" + std::to_string(line_no) + ")";
}

PointedLine point_at(const std::string& line, std::size_t at) {
    // The carriage return of a script written with CRLF line ends is no
    // part of what the writer sees.
    std::string text = line;
    if (!text.empty() && text.back() == '\r' && at + 1 < text.size()) text.pop_back();
    const std::vector<Shown> chars = shown_characters(text);
    // The character the caret points at (chars.size(): past the end).
    std::size_t target = 0;
    while (target < chars.size() && chars[target].start + chars[target].length <= at) ++target;

    // The stretch shown: all of it when it fits, else up to kBefore columns
    // before the caret and as much after as fits in kWidth.
    std::size_t first = target;
    std::size_t width = 0;
    while (first > 0 && width + chars[first - 1].width <= kBefore) width += chars[--first].width;
    std::size_t last = target;
    while (last < chars.size() && width + chars[last].width <= kWidth) width += chars[last++].width;
    while (first > 0 && width + chars[first - 1].width <= kWidth) width += chars[--first].width;

    PointedLine out{"", "", target + 1};
    if (first > 0) {
        out.line = "...";
        out.caret = "   ";
    }
    for (std::size_t i = first; i < last; ++i) {
        out.line += chars[i].text;
        if (i < target) {
            out.caret += chars[i].tab ? std::string("\t") : std::string(chars[i].width, ' ');
        }
    }
    if (last < chars.size()) out.line += "...";
    out.caret += "^";
    return out;
}

}  // namespace host
