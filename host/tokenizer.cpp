/*
 * Splits one script line into fields and writes text back in a form that splitting reads again
 * unchanged. Fields are separated by blanks, and a '#' at the start of a field ends the line. A
 * field in double quotes may hold blanks and backslash escapes; a fault reports a message and a
 * 1-based byte column for the caret display. It also parses whole-string integers and suggests the
 * nearest known word for a typo.
 */
#include "tokenizer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "terminal_text.h"

namespace host {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns false so callers can write `return fault(...)`; `column` is optional and stays untouched
// when it is null.
bool fault(std::string& error, const char* why, std::size_t* column, std::size_t at) {
    error = why;
    if (column != nullptr) *column = at + 1;
    return false;
}

// Reads a quoted field starting at the opening quote line[i]; leaves i after
// the closing quote.
bool quoted_field(const std::string& line, std::size_t& i, std::string& field, std::string& error,
                  std::size_t* column) {
    const std::size_t n = line.size();
    const std::size_t open = i++;
    while (i < n) {
        const std::size_t at = i;
        char c = line[i++];
        if (c == '"') {
            // A closing quote must be followed by a blank or the end of the line: for `"ab"c` the
            // column points at c.
            if (i < n && !is_blank(line[i])) {
                return fault(error, "a closing quote must end the field", column, i);
            }
            return true;
        }
        if (c != '\\') {
            field += c;
            continue;
        }
        // A backslash as the last byte falls through to the unterminated-quote error, which points
        // at the opening quote.
        if (i >= n) break;
        char e = line[i++];
        switch (e) {
            case '"': field += '"'; break;
            case '\\': field += '\\'; break;
            case 'n': field += '\n'; break;
            case 'r': field += '\r'; break;
            case 't': field += '\t'; break;
            case 'x': {
                int hi = i < n ? hex_value(line[i]) : -1;
                int lo = i + 1 < n ? hex_value(line[i + 1]) : -1;
                if (hi < 0 || lo < 0) {
                    return fault(error, "\\x needs two hexadecimal digits", column, at);
                }
                // For example, \x4f gives 4*16+15 = 79. Any byte value is allowed, including zero.
                field += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default: {
                // The whole character after the backslash, however many bytes.
                const std::size_t length = utf8_length(line, i - 1);
                // i-1 is the byte after the backslash. An invalid UTF-8 byte there gives length 0,
                // so one byte is shown.
                error = "unknown escape \\" + line.substr(i - 1, length > 0 ? length : 1);
                if (column != nullptr) *column = at + 1;
                return false;
            }
        }
    }
    return fault(error, "unterminated quote", column, open);
}

}  // namespace

bool tokenize(const std::string& line, std::vector<std::string>& fields, std::string& error,
              std::size_t* column) {
    fields.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        while (i < n && is_blank(line[i])) ++i;
        // '#' is checked only where a field would start, so in a bare word such as a#b it is kept
        // as text.
        if (i >= n || line[i] == '#') return true;
        std::string field;
        if (line[i] == '"') {
            if (!quoted_field(line, i, field, error, column)) return false;
        } else {
            while (i < n && !is_blank(line[i])) {
                // A bare word may not contain a quote anywhere after its first byte.
                if (line[i] == '"') return fault(error, "a quote may only start a field", column, i);
                field += line[i++];
            }
        }
        // A quoted "" still adds a field, which is empty.
        fields.push_back(field);
    }
}

std::string quoted(const std::string& s) {
    // Plain: no blank, quote, backslash or #, and nothing printable() would
    // escape. Letters beyond ASCII (é) stay as they are, in or out of quotes.
    bool plain = !s.empty() && printable(s) == s;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\\' || c == '#') plain = false;
    }
    if (plain) return s;
    std::string q = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"' || c == '\\') {
            q += '\\';
            q += c;
            ++i;
        } else if (c == '\t') {
            q += "\\t";
            ++i;
        } else {
            // printable() writes \xHH for control characters and bytes that
            // are not UTF-8, which is how a script writes them too.
            const std::size_t n = utf8_length(s, i);
            const std::size_t take = n > 0 ? n : 1;
            q += printable(s.substr(i, take));
            i += take;
        }
    }
    return q + "\"";
}

bool parse_int(const std::string& s, long long& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(s.c_str(), &end, 10);
    // The whole string must be consumed, so "12x" fails; strtoll accepts a leading sign and
    // leading white space.
    return end != nullptr && *end == 0;
}

std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string w = lower(word);
    std::string best;
    std::size_t best_distance = 0;
    for (const std::string& candidate : candidates) {
        const std::string c = lower(candidate);
        // Edit distance (insert, delete, replace, swap of neighbours).
        std::vector<std::vector<std::size_t>> d(w.size() + 1,
                                                std::vector<std::size_t>(c.size() + 1));
        for (std::size_t i = 0; i <= w.size(); ++i) d[i][0] = i;
        for (std::size_t j = 0; j <= c.size(); ++j) d[0][j] = j;
        for (std::size_t i = 1; i <= w.size(); ++i) {
            for (std::size_t j = 1; j <= c.size(); ++j) {
                std::size_t cost = w[i - 1] == c[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // The swap of two neighbours counts as one edit, so "ehco" against "echo" has
                // distance 1, not 2.
                if (i > 1 && j > 1 && w[i - 1] == c[j - 2] && w[i - 2] == c[j - 1]) {
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
                }
            }
        }
        const std::size_t distance = d[w.size()][c.size()];
        // The strict < keeps the earliest candidate on a tie. An empty candidate list leaves best
        // empty, so "" is returned.
        if (best.empty() || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    // A typo changes a letter or two, never most of a word.
    const std::size_t limit = w.size() <= 3 ? 1 : 2;
    if (best.empty() || best_distance > limit) return "";
    return best;
}

}  // namespace host
