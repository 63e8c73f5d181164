// The device-independent bitmap inside the formats: a bitmap file is one,
// an icon image is one with its mask, metafile records and clip frames carry
// them. The checks of a DIB's header and pixels, shared by every format that
// holds one (defined in bitmap.cpp).
#pragma once

#include "formats/bytes.h"

namespace splash::formats {

// Bytes of one row of a DIB, padded to 32 bits (width at most kMaxPictureSide).
inline uint32_t dib_stride(uint32_t width, uint32_t bit_count) {
    return (width * bit_count + 31) / 32 * 4;
}

// Walks RLE8 or RLE4 data: every run, literal and pen move must stay inside
// the width x height picture, and the data must end with the end-of-picture
// code before it runs out.
SPLASH_SHARED bool rle_inside(const unsigned char* p, std::size_t n, uint32_t width,
                              uint32_t height, bool rle4);

// The header of a DIB at `h`, `room` bytes holding it: a core header (12
// bytes) or an info header (40, 108 or 124 bytes; in a bitmap file also 52
// or 56), one plane, 1, 4, 8, 16, 24 or 32 bits per pixel (a file's core
// header: not 16 or 32), uncompressed, RLE8 (8 bits), RLE4 (4 bits) or bit
// fields (16 or 32 bits), top-down only when not run-length coded, at most
// one palette entry per colour, and sides within the budget.
struct DibHeader {
    uint32_t size, width, height, bit_count, compression;
    uint32_t entries;  // palette entries: as many as the header says, or all colours
    bool top_down;
};
SPLASH_SHARED bool dib_header(const unsigned char* h, std::size_t room, bool file, uint32_t budget,
                              DibHeader& d);

// A DIB (header, masks or palette, pixels) as metafile records carry them:
// `header_bytes` at `p` the part holding the header and table, `bits` and
// `bits_bytes` the pixels (`bits` null: they follow the table directly, in
// the rest of the `header_bytes`).
SPLASH_SHARED bool dib_inside(const unsigned char* p, std::size_t header_bytes,
                              const unsigned char* bits, std::size_t bits_bytes, uint32_t budget);

// A packed DIB (40-byte header, masks or palette, pixels) filling `room`
// bytes at `d`.
SPLASH_SHARED bool packed_dib(const unsigned char* d, std::size_t room, uint32_t budget);

}  // namespace splash::formats
