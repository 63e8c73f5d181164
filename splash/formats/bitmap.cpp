// BMP files, and the DIB checks every format that holds a DIB shares
// (dib.h).
#include "formats/dib.h"

namespace splash {
namespace formats {

namespace {

// A mask of bit fields: one run of set bits inside the pixel's bits.
bool contiguous_mask(uint32_t mask, uint32_t bit_count) {
    if (mask == 0) return false;
    // A set bit at or above the pixel size is outside the pixel; e.g. 16 bits with mask 0x10000 is
    // refused. The 32-bit case skips the test because shifting by 32 is undefined.
    if (bit_count < 32 && (mask >> bit_count) != 0) return false;
    while ((mask & 1) == 0) mask >>= 1;
    // With the trailing zeros shifted out, a single run of ones plus one is a power of two: 0x07E0
    // becomes 0x3F, and 0x3F & 0x40 is 0. A split mask such as 0x5 gives 0x5 & 0x6 = 4 and is
    // refused.
    return (mask & (mask + 1)) == 0;
}

// The pixels of a DIB: run-length coded ones staying inside the picture, or
// all rows of uncompressed ones, in `n` bytes at `p`.
bool dib_pixels(const DibHeader& d, const unsigned char* p, std::size_t n) {
    if (d.compression == 1 || d.compression == 2)
        return rle_inside(p, n, d.width, d.height, d.compression == 2);
    // Uncompressed pixels need every row at its padded stride; bytes left over after the last row
    // are allowed.
    return dib_stride(d.width, d.bit_count) * d.height <= n;
}

}  // namespace

// Walks the codes in byte pairs and succeeds only on an end-of-picture code; running out of bytes
// before it fails, so a stream without that code is refused.
bool rle_inside(const unsigned char* p, std::size_t n, uint32_t width, uint32_t height,
                bool rle4) {
    uint32_t x = 0, y = 0;
    std::size_t i = 0;
    for (;;) {
        if (n - i < 2) return false;
        const unsigned count = p[i], value = p[i + 1];
        i += 2;
        if (count != 0) {
            // A run must stay on its row: width 10, x 8 and count 3 reach 11 and fail.
            if (y >= height || x + count > width) return false;
            x += count;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            // y may reach `height`, an end-of-line after the last row, but not pass it.
            if (++y > height) return false;
        } else if (value == 1) {  // end of picture
            return true;
        } else if (value == 2) {  // move the pen
            if (n - i < 2) return false;
            x += p[i];
            y += p[i + 1];
            i += 2;
            if (x > width || y > height) return false;
        } else {  // literal pixels, padded to 16 bits
            if (y >= height || x + value > width) return false;
            // RLE4 packs two pixels per byte: 5 pixels take 3 bytes, padded to 4; RLE8 with 3
            // pixels also takes 4.
            std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            bytes += bytes & 1;
            if (bytes > n - i) return false;
            i += bytes;
            x += value;
        }
    }
}

// Reads a 12-byte core header (16-bit fields) or an info header. With `file` set it also admits
// 52- and 56-byte headers and refuses 16- and 32-bit core headers.
bool dib_header(const unsigned char* h, std::size_t room, bool file, uint32_t budget, DibHeader& d) {
    if (room < 12) return false;
    d.size = u32(h);
    int32_t width, height;
    uint32_t used = 0;
    d.compression = 0;
    if (d.size == 12) {
        width = u16(h + 4);
        height = u16(h + 6);
        if (u16(h + 8) != 1) return false;
        d.bit_count = u16(h + 10);
        if (file && (d.bit_count == 16 || d.bit_count == 32)) return false;
    } else {
        if (d.size != 40 && d.size != 108 && d.size != 124 &&
            (!file || (d.size != 52 && d.size != 56))) {
            return false;
        }
        // The whole header must be in `room` before fields up to offset 32 are read.
        if (room < d.size) return false;
        width = i32(h + 4);
        height = i32(h + 8);
        if (u16(h + 12) != 1) return false;
        d.bit_count = u16(h + 14);
        d.compression = u32(h + 16);
        used = u32(h + 32);
    }
    const uint32_t bits = d.bit_count, compression = d.compression;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    d.top_down = height < 0;
    // The height's size (2^31 for the most negative one).
    const uint32_t rows = d.top_down ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    // Top-down rows are allowed only uncompressed or with bit fields.
    if (d.top_down && compression != 0 && compression != 3) return false;
    if (!within_budget(static_cast<uint32_t>(width), rows, budget)) return false;
    if (compression == 3) {
        if (bits != 16 && bits != 32) return false;
    } else if (compression == 1 || compression == 2) {
        if (bits != (compression == 1 ? 8u : 4u)) return false;
    } else if (compression != 0) {
        return false;  // JPEG, PNG and the rest are not bitmaps here
    }
    const uint32_t max_entries = bits <= 8 ? (1u << bits) : 256u;
    if (used > max_entries) return false;
    // A count of 0 means the full palette up to 8 bits (256 for 8 bits) and none above.
    d.entries = used != 0 ? used : (bits <= 8 ? max_entries : 0);
    d.width = static_cast<uint32_t>(width);
    d.height = rows;
    return true;
}

bool dib_inside(const unsigned char* p, std::size_t header_bytes, const unsigned char* bits,
                std::size_t bits_bytes, uint32_t budget) {
    DibHeader d;
    if (!dib_header(p, header_bytes, false, budget, d)) return false;
    // Header, then 12 mask bytes when bit fields follow a 40-byte header, then the palette; e.g. a
    // 40-byte 8-bit header with no count gives 40 + 1024 = 1064.
    const uint32_t head =
        d.size + (d.compression == 3 && d.size == 40 ? 12 : 0) + d.entries * (d.size == 12 ? 3 : 4);
    if (head > header_bytes) return false;
    // With no separate pixel block, the pixels follow the palette in the same block.
    if (bits == nullptr) {
        bits = p + head;
        bits_bytes = header_bytes - head;
    }
    return dib_pixels(d, bits, bits_bytes);
}

bool packed_dib(const unsigned char* d, std::size_t room, uint32_t budget) {
    return room >= 40 && u32(d) == 40 && dib_inside(d, room, nullptr, 0, budget);
}

}  // namespace formats

using namespace formats;

bool parse_bitmap(const unsigned char* data, std::size_t size, BitmapLayout& out) {
    // 14 + 12 is the file header plus the smallest (core) DIB header.
    if (data == nullptr || size < 14 + 12 || size > kMaxFileBytes || data[0] != 'B' ||
        data[1] != 'M') {
        return false;
    }
    const unsigned char* h = data + 14;
    DibHeader d;
    if (!dib_header(h, size - 14, true, budget_of(size), d)) return false;
    BitmapLayout b;
    b.header_offset = 14;
    b.header_size = d.size;
    b.core_header = d.size == 12;
    b.width = static_cast<int32_t>(d.width);
    b.height = static_cast<int32_t>(d.height);
    b.top_down = d.top_down;
    b.bit_count = static_cast<uint16_t>(d.bit_count);
    b.compression = d.compression;

    std::size_t at = 14 + d.size;
    if (d.compression == 3) {
        // Headers of 52 bytes or more hold the masks at offset 40; a 40-byte header is followed by
        // 12 mask bytes that count towards the palette's start.
        const unsigned char* masks = h + 40;
        if (d.size < 52) {
            if (size < at + 12) return false;
            masks = data + at;
            at += 12;
        }
        for (int i = 0; i < 3; ++i) {
            b.masks[i] = u32(masks + 4 * i);
            if (!contiguous_mask(b.masks[i], d.bit_count)) return false;
        }
        // No two masks may share a bit.
        if ((b.masks[0] & b.masks[1]) != 0 || (b.masks[0] & b.masks[2]) != 0 ||
            (b.masks[1] & b.masks[2]) != 0) {
            return false;
        }
    }
    const uint32_t entry_size = b.core_header ? 3 : 4;
    if (at + d.entries * entry_size > size) return false;
    b.palette_offset = at;
    b.palette_entries = d.entries;
    at += d.entries * entry_size;

    const uint32_t off_bits = u32(data + 10);
    // The pixels start after the palette, where the header says.
    if (off_bits < at || off_bits >= size) return false;
    b.bits_offset = off_bits;
    const std::size_t available = size - off_bits;
    if (!dib_pixels(d, data + off_bits, available)) return false;
    // Run-length pixels keep all bytes to the end of the file, since their true length is known
    // only by walking them; uncompressed ones keep exactly their rows.
    b.bits_size = d.compression == 1 || d.compression == 2
                      ? available
                      : dib_stride(d.width, d.bit_count) * d.height;
    out = b;
    return true;
}

}  // namespace splash
