// Tag stripping: drops every "<" ... ">" run of a text, carrying an open tag
// over from one call to the next through `inside_tag`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace html {

// Bytes of every parameter block.
constexpr int32_t kBlockSize = 256;
// Most fields a call reads.
constexpr int32_t kFieldCount = 2;

// The longest text and answer: a field of the 256-byte block needs its NUL
// inside the block. A field without a NUL is cut to this length.
constexpr std::size_t kMaxText = 255;

// Copies the kept characters of `text` (NUL-terminated; only its first
// kMaxText characters are read) to `out`, which must hold at least
// kMaxText + 1 bytes, NUL-terminates it and returns the number of characters
// kept. `inside_tag` is read at the start and left as the scan ended.
std::size_t strip_tags(const char* text, unsigned char* inside_tag, char* out);

// The FuncProc body: block of 256 bytes in, stripped text out (plug-in owned).
const char* strip_function(const char* block);

// The inside-tag flag, for tests.
unsigned char& inside_tag_flag();

// The same as strip_tags, one byte at a time: the definition the scans are
// tested against (tests and fuzz targets only).
std::size_t strip_plain(const char* text, unsigned char* inside_tag, char* out);

// For tests: the fastest scan the processor allows, the one without AVX-512
// byte compression, or the portable one without processor-specific
// instructions (as the Windows DLLs scan).
enum class Scan { fastest, shuffle, portable };
void use_scan(Scan limit);

}  // namespace html
