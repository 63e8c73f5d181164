// Script text made safe to show on a terminal, and the caret that points
// into it. A script may hold any bytes (a binary file given by mistake):
// what plughost repeats of it never carries a control character or a byte
// that is not UTF-8 to the terminal.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// The length of the UTF-8 character that starts at `s[at]` (1 to 4), or 0
// when the bytes there are not valid UTF-8 (a stray continuation byte, an
// overlong form, a surrogate, a cut-off sequence, above U+10FFFF).
std::size_t utf8_length(const std::string& s, std::size_t at);

// True for the character of `length` bytes at `s[at]` that is a control
// character: C0 (below 0x20), DEL, or C1 (U+0080 to U+009F).
bool is_control(const std::string& s, std::size_t at, std::size_t length);

// `text` with each control character but tab, and each byte that is not
// valid UTF-8, written as \xHH; letters such as é stay as they are.
std::string printable(const std::string& text);

// A statement named in a message, such as "`wait 5000` (demo.phs:3)":
// printable, and cut (with "...") when its text is longer than `max_text`
// bytes.
std::string statement_label(const std::string& source, int line_no, const std::string& text,
                            std::size_t max_text);

// A line of a script with a caret under one of its bytes, as a syntax error
// shows it.
struct PointedLine {
    std::string line;    // printable, tabs kept
    std::string caret;   // blanks (a tab under each tab) and "^"
    std::size_t column;  // 1-based, in characters
};
// Points at byte `at` of `line` (at == line.size(): just past its end). A
// line too long for a terminal is cut to a stretch around the caret, with
// "..." where it was cut.
PointedLine point_at(const std::string& line, std::size_t at);

}  // namespace host
