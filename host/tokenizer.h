// The words of plughost's script language: splitting a line into fields,
// showing a field the way a script writes it, numbers, and the nearest word
// for a typo.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {

// Splits a line into fields: blanks separate fields; a double-quoted field
// may hold blanks and the escapes \" \\ \n \r \t \xHH; "" is an empty field.
// A "#" that starts a field begins a comment. Returns false with a reason on
// an unterminated quote or a bad escape; `column` (when given) then holds the
// 1-based column where the fault is.
bool tokenize(const std::string& line, std::vector<std::string>& fields, std::string& error,
              std::size_t* column = nullptr);

// The field as a script would write it (quoted and escaped when needed).
std::string quoted(const std::string& s);

// A whole decimal integer, optionally signed; false for anything else.
bool parse_int(const std::string& s, long long& value);

// The word of `candidates` nearest to `word` (letter case ignored), or ""
// when none is near enough to be a likely typo.
std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace host
