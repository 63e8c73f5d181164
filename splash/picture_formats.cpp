#include "picture_formats.h"

#include <cstdlib>
#include <cstring>

namespace splash {
namespace {

// Little-endian fields; each is one load, so always inlined (a call would be
// larger).
#define FIELD inline __attribute__((always_inline))
#define FIELD_LAMBDA __attribute__((always_inline))
FIELD uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
FIELD int16_t i16(const unsigned char* p) { return static_cast<int16_t>(u16(p)); }
FIELD uint32_t u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
FIELD int32_t i32(const unsigned char* p) { return static_cast<int32_t>(u32(p)); }
FIELD uint32_t be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The budget never exceeds kMaxPicturePixels, and a picture within it has
// fewer than 2^28 pixels: sizes and row bytes below fit 32 bits. Both sides
// 1 to kMaxPictureSide (a negative side, taken as unsigned, is far larger).
bool within_budget(uint32_t width, uint32_t height, uint32_t budget) {
    constexpr uint32_t kSide = kMaxPictureSide;
    return width - 1 < kSide && height - 1 < kSide && width * height <= budget;
}

uint32_t budget_of(std::size_t file_bytes) { return static_cast<uint32_t>(pixel_budget(file_bytes)); }

// Bytes of one row of a DIB, padded to 32 bits (width at most kMaxPictureSide).
uint32_t dib_stride(uint32_t width, uint32_t bit_count) { return (width * bit_count + 31) / 32 * 4; }

// value x 96 / per_inch, rounded to the nearest pixel (16-bit values).
uint32_t to_pixels(int32_t value, uint32_t per_inch) {
    const uint32_t v = static_cast<uint32_t>(value < 0 ? -value : value);
    return (v * 96 + per_inch / 2) / per_inch;
}

// An EMF frame side of `value` 0.01 mm in pixels; beyond 2^22 (over 150,000
// pixels) only "too large" matters.
uint32_t frame_pixels(uint32_t value) {
    return value >= (1u << 22) ? (1u << 20) : (value * 96 + 1270) / 2540;
}

// A growable byte buffer on the C heap (no exceptions, no C++ library in the
// Windows DLL); `ok` turns false for good when memory runs out.
class Bytes {
public:
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { std::free(data_); }
    bool resize(std::size_t size) {
        if (!ok_) return false;
        if (size > capacity_) {
            std::size_t capacity = capacity_ < 64 ? 64 : capacity_;
            while (capacity < size) capacity *= 2;
            void* grown = std::realloc(data_, capacity);
            if (grown == nullptr) return ok_ = false;
            data_ = static_cast<unsigned char*>(grown);
            capacity_ = capacity;
        }
        size_ = size;
        return true;
    }
    bool append(const unsigned char* p, std::size_t n) {
        const std::size_t at = size_;
        if (!resize(size_ + n)) return false;
        if (n != 0) std::memcpy(data_ + at, p, n);
        return true;
    }
    bool zeroed(std::size_t size) {
        if (!resize(size)) return false;
        if (size != 0) std::memset(data_, 0, size);
        return true;
    }
    unsigned char* data() const { return data_; }
    unsigned char& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    bool ok_ = true;
};

// A four-letter code as u32() reads it.
constexpr uint32_t tag(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24);
}

// The eight bytes that start a PNG stream.
bool png_signature(const unsigned char* p) {
    return u32(p) == 0x474E5089u && u32(p + 4) == 0x0A1A0A0Du;
}

}  // namespace

uint64_t pixel_budget(uint64_t file_bytes) {
    if (file_bytes > kMaxPicturePixels / kBudgetPixelsPerByte) return kMaxPicturePixels;
    const uint64_t budget = kBudgetBasePixels + file_bytes * kBudgetPixelsPerByte;
    return budget < kMaxPicturePixels ? budget : kMaxPicturePixels;
}

PictureFormat picture_format_of(const char* path) {
    if (path == nullptr) return PictureFormat::kNone;
    const char* dot = nullptr;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '.') dot = p;
        else if (*p == '/' || *p == '\\') dot = nullptr;
    }
    if (dot == nullptr) return PictureFormat::kNone;
    // The extension's letters in lower case, one byte each.
    uint32_t e = 0;
    for (int i = 1; dot[i] != 0; ++i) {
        if (i == 4) return PictureFormat::kNone;  // longer than three letters
        e |= static_cast<uint32_t>(static_cast<unsigned char>(lower(dot[i]))) << (8 * i);
    }
    static const uint32_t kExtensions[4] = {tag("\0bmp"), tag("\0ico"), tag("\0wmf"), tag("\0emf")};
    for (int i = 0; i < 4; ++i) {
        if (e == kExtensions[i]) return static_cast<PictureFormat>(i + 1);
    }
    return PictureFormat::kNone;
}

namespace {

// Walks RLE8 or RLE4 data: every run, literal and pen move must stay inside
// the width x height picture, and the data must end with the end-of-picture
// code before it runs out.
bool rle_inside(const unsigned char* p, std::size_t n, uint32_t width, uint32_t height,
                bool rle4) {
    uint32_t x = 0, y = 0;
    std::size_t i = 0;
    for (;;) {
        if (n - i < 2) return false;
        const unsigned count = p[i], value = p[i + 1];
        i += 2;
        if (count != 0) {
            if (y >= height || x + count > width) return false;
            x += count;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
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
            std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            bytes += bytes & 1;
            if (bytes > n - i) return false;
            i += bytes;
            x += value;
        }
    }
}

// A mask of bit fields: one run of set bits inside the pixel's bits.
bool contiguous_mask(uint32_t mask, uint32_t bit_count) {
    if (mask == 0) return false;
    if (bit_count < 32 && (mask >> bit_count) != 0) return false;
    while ((mask & 1) == 0) mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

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
    d.entries = used != 0 ? used : (bits <= 8 ? max_entries : 0);
    d.width = static_cast<uint32_t>(width);
    d.height = rows;
    return true;
}

// The pixels of a DIB: run-length coded ones staying inside the picture, or
// all rows of uncompressed ones, in `n` bytes at `p`.
bool dib_pixels(const DibHeader& d, const unsigned char* p, std::size_t n) {
    if (d.compression == 1 || d.compression == 2)
        return rle_inside(p, n, d.width, d.height, d.compression == 2);
    return dib_stride(d.width, d.bit_count) * d.height <= n;
}

// A DIB (header, masks or palette, pixels) as metafile records carry them:
// `header_bytes` at `p` the part holding the header and table, `bits` and
// `bits_bytes` the pixels (null: they follow the table directly).
bool dib_inside(const unsigned char* p, std::size_t header_bytes, const unsigned char* bits,
                std::size_t bits_bytes, uint32_t budget) {
    DibHeader d;
    if (!dib_header(p, header_bytes, false, budget, d)) return false;
    const uint32_t table =
        (d.compression == 3 && d.size == 40 ? 12 : 0) + d.entries * (d.size == 12 ? 3 : 4);
    if (d.size + table > header_bytes) return false;
    if (bits == nullptr) bits = p + d.size + table;
    return dib_pixels(d, bits, bits_bytes);
}

}  // namespace

bool parse_bitmap(const unsigned char* data, std::size_t size, BitmapLayout& out) {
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
    b.bits_size = d.compression == 1 || d.compression == 2
                      ? available
                      : dib_stride(d.width, d.bit_count) * d.height;
    out = b;
    return true;
}

namespace {

// ---- PNG inside icons ----------------------------------------------------------

uint32_t crc32_of(const unsigned char* p, std::size_t n) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The decompressed image data of a PNG: each row a filter type (0 to 4) and
// its bytes; for an interlaced image the rows of the seven passes.
class PngRows {
public:
    // width and height within the pixel budget.
    PngRows(uint32_t width, uint32_t height, uint32_t bits_per_pixel, bool interlaced) {
        // Each pass: first column and row, then the steps between them (as
        // powers of two).
        static const uint8_t pass[7][4] = {{0, 0, 3, 3}, {4, 0, 3, 3}, {0, 4, 2, 3},
                                           {2, 0, 2, 2}, {0, 2, 1, 2}, {1, 0, 1, 1},
                                           {0, 1, 0, 1}};
        static const uint8_t whole[4] = {0, 0, 0, 0};
        for (int i = 0; i < (interlaced ? 7 : 1); ++i) {
            const uint8_t* s = interlaced ? pass[i] : whole;
            const uint32_t w = width > s[0] ? (width - s[0] + (1u << s[2]) - 1) >> s[2] : 0;
            const uint32_t h = height > s[1] ? (height - s[1] + (1u << s[3]) - 1) >> s[3] : 0;
            if (w == 0 || h == 0) continue;
            segments_[count_][0] = h;
            segments_[count_][1] = 1 + (w * bits_per_pixel + 7) / 8;
            ++count_;
        }
    }
    // Takes the next byte; false when it is one too many or a bad filter type.
    bool put(unsigned char byte) {
        if (segment_ >= count_) return false;
        if (at_ == 0 && byte > 4) return false;
        if (++at_ == segments_[segment_][1]) {
            at_ = 0;
            if (++row_ == segments_[segment_][0]) {
                row_ = 0;
                ++segment_;
            }
        }
        return true;
    }
    bool complete() const { return segment_ == count_; }

private:
    uint32_t segments_[7][2] = {};
    int count_ = 0, segment_ = 0;
    uint32_t row_ = 0, at_ = 0;
};

// A zlib stream inflated only to check it: every code, length and distance
// valid, the output exactly the image's rows, the Adler-32 sum right, nothing
// after it.
class Inflater {
public:
    Inflater(const Bytes& in, PngRows& rows) : in_(in), rows_(rows) {}

    bool run() {
        if (in_.size() < 6) return false;
        const unsigned cmf = in_[0], flg = in_[1];
        if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20))
            return false;
        window_limit_ = 1u << ((cmf >> 4) + 8);
        pos_ = 2;
        bool last = false;
        while (!last) {
            int v = bits(1);
            if (v < 0) return false;
            last = v == 1;
            const int type = bits(2);
            bool ok = false;
            if (type == 0) ok = stored();
            else if (type == 1) ok = fixed();
            else if (type == 2) ok = dynamic();
            if (!ok) return false;
        }
        if (!rows_.complete()) return false;
        bitcount_ = 0;  // the sum starts at the next byte
        if (in_.size() - pos_ != 4) return false;
        const uint32_t sum = be32(in_.data() + pos_);
        return sum == ((b_ << 16) | a_);
    }

private:
    struct Huffman {
        uint16_t count[16];
        uint16_t symbol[288];
    };

    int bits(int need) {
        uint32_t v = bitbuf_;
        while (bitcount_ < need) {
            if (pos_ >= in_.size()) return -1;
            v |= static_cast<uint32_t>(in_[pos_++]) << bitcount_;
            bitcount_ += 8;
        }
        bitbuf_ = v >> need;
        bitcount_ -= need;
        return static_cast<int>(v & ((1u << need) - 1));
    }

    bool out(unsigned char byte) {
        if (!rows_.put(byte)) return false;
        window_[written_ & 0x7FFF] = byte;
        ++written_;
        a_ = (a_ + byte) % 65521;
        b_ = (b_ + a_) % 65521;
        return true;
    }

    bool stored() {
        bitbuf_ = 0;
        bitcount_ = 0;
        if (in_.size() - pos_ < 4) return false;
        const unsigned len = in_[pos_] | (in_[pos_ + 1] << 8);
        const unsigned nlen = in_[pos_ + 2] | (in_[pos_ + 3] << 8);
        pos_ += 4;
        if (len != (~nlen & 0xFFFF) || in_.size() - pos_ < len) return false;
        for (unsigned i = 0; i < len; ++i) {
            if (!out(in_[pos_ + i])) return false;
        }
        pos_ += len;
        return true;
    }

    // Builds a canonical code; false for an over-subscribed set, or an
    // incomplete one unless `single_allowed` and it is one code of one bit.
    static bool build(Huffman& h, const uint8_t* lengths, int n, bool single_allowed) {
        for (uint16_t& c : h.count) c = 0;
        for (int i = 0; i < n; ++i) ++h.count[lengths[i]];
        if (h.count[0] == n) return single_allowed;  // no codes: fails when used
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left <<= 1;
            left -= h.count[len];
            if (left < 0) return false;
        }
        uint16_t offs[16];
        offs[1] = 0;
        for (int len = 1; len < 15; ++len) offs[len + 1] = offs[len] + h.count[len];
        for (int i = 0; i < n; ++i)
            if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
        if (left > 0) return single_allowed && n - h.count[0] == 1 && h.count[1] == 1;
        return true;
    }

    int decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            const int bit = bits(1);
            if (bit < 0) return -1;
            code |= bit;
            const int count = h.count[len];
            if (code - count < first) return h.symbol[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return -1;
    }

    bool codes(const Huffman& lencode, const Huffman& distcode) {
        // The length codes' bases less 3; their extra bits grow by one every
        // four codes after the first eight (code 28, 258, has none), the
        // distance codes' every two after the first four.
        static const uint8_t lbase[29] = {0,  1,  2,  3,  4,  5,  6,  7,   8,   10,
                                          12, 14, 16, 20, 24, 28, 32, 40,  48,  56,
                                          64, 80, 96, 112, 128, 160, 192, 224, 255};
        static const uint16_t dbase[30] = {1,    2,    3,    4,    5,    7,     9,     13,
                                           17,   25,   33,   49,   65,   97,    129,   193,
                                           257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                           4097, 6145, 8193, 12289, 16385, 24577};
        for (;;) {
            int symbol = decode(lencode);
            if (symbol < 0) return false;
            if (symbol < 256) {
                if (!out(static_cast<unsigned char>(symbol))) return false;
                continue;
            }
            if (symbol == 256) return true;
            symbol -= 257;
            if (symbol >= 29) return false;
            const int extra = bits(symbol < 8 || symbol == 28 ? 0 : (symbol - 4) >> 2);
            if (extra < 0) return false;
            const unsigned len = 3u + lbase[symbol] + static_cast<unsigned>(extra);
            const int dsym = decode(distcode);
            if (dsym < 0 || dsym >= 30) return false;
            const int dextra = bits(dsym < 2 ? 0 : (dsym - 2) >> 1);
            if (dextra < 0) return false;
            const uint32_t dist = dbase[dsym] + static_cast<unsigned>(dextra);
            if (dist > written_ || dist > window_limit_) return false;
            for (unsigned i = 0; i < len; ++i) {
                if (!out(window_[(written_ - dist) & 0x7FFF])) return false;
            }
        }
    }

    bool fixed() {
        // The fixed code lengths in runs: up to 143 8 bits, to 255 9, to 279
        // 7, to 287 8, then the 30 distance codes 5.
        static const uint16_t kEnds[5] = {144, 256, 280, 288, 318};
        static const uint8_t kBits[5] = {8, 9, 7, 8, 5};
        uint8_t lengths[320];
        for (int i = 0, run = 0; i < 318; ++i) {
            if (i == kEnds[run]) ++run;
            lengths[i] = kBits[run];
        }
        Huffman lencode, distcode;
        build(lencode, lengths, 288, true);
        build(distcode, lengths + 288, 30, true);
        return codes(lencode, distcode);
    }

    bool dynamic() {
        static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                          11, 4, 12, 3, 13, 2, 14, 1, 15};
        const int nlen = bits(5), ndist = bits(5), ncode = bits(4);
        if (nlen < 0 || ndist < 0 || ncode < 0) return false;
        if (nlen + 257 > 286 || ndist + 1 > 30) return false;
        uint8_t lengths[320] = {};
        for (int i = 0; i < ncode + 4; ++i) {
            const int v = bits(3);
            if (v < 0) return false;
            lengths[order[i]] = static_cast<uint8_t>(v);
        }
        Huffman lencode, distcode;
        if (!build(lencode, lengths, 19, false)) return false;
        const int total = nlen + 257 + ndist + 1;
        int index = 0;
        while (index < total) {
            int symbol = decode(lencode);
            if (symbol < 0) return false;
            if (symbol < 16) {
                lengths[index++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t len = 0;
            int repeat;
            if (symbol == 16) {
                if (index == 0) return false;
                len = lengths[index - 1];
                repeat = bits(2);
                if (repeat < 0) return false;
                repeat += 3;
            } else if (symbol == 17) {
                repeat = bits(3);
                if (repeat < 0) return false;
                repeat += 3;
            } else {
                repeat = bits(7);
                if (repeat < 0) return false;
                repeat += 11;
            }
            if (index + repeat > total) return false;
            while (repeat-- > 0) lengths[index++] = len;
        }
        if (lengths[256] == 0) return false;  // no end-of-block code
        if (!build(lencode, lengths, nlen + 257, true)) return false;
        if (!build(distcode, lengths + nlen + 257, ndist + 1, true)) return false;
        return codes(lencode, distcode);
    }

    const Bytes& in_;
    PngRows& rows_;
    std::size_t pos_ = 0;
    uint32_t bitbuf_ = 0;
    int bitcount_ = 0;
    unsigned char window_[32768];  // read only where written (dist <= written_)
    uint32_t written_ = 0;  // at most the image's rows: under 2^32 bytes
    uint32_t window_limit_ = 32768;
    uint32_t a_ = 1, b_ = 0;
};

// A whole PNG image in `n` bytes at `p`: its size in w and h.
bool png_complete(const unsigned char* p, std::size_t n, uint32_t budget, uint32_t& w,
                  uint32_t& h) {
    if (n < 8 + 25 + 12 || !png_signature(p)) return false;
    std::size_t at = 8;
    bool have_header = false, have_palette = false, idat_done = false, have_idat = false;
    uint32_t depth = 0, color = 0, interlace = 0;
    Bytes compressed;
    for (;;) {
        if (n - at < 12) return false;
        const uint32_t length = be32(p + at);
        const unsigned char* type = p + at + 4;
        if (length > 0x7FFFFFFFu || length > n - at - 12) return false;
        const unsigned char* body = p + at + 8;
        if (crc32_of(type, length + 4) != be32(body + length)) return false;
        for (int i = 0; i < 4; ++i) {
            if (static_cast<unsigned>((type[i] | 0x20) - 'a') >= 26) return false;  // a letter
        }
        const bool critical = (type[0] & 0x20) == 0;
        if (!have_header) {
            if (u32(type) != tag("IHDR") || length != 13) return false;
            w = be32(body);
            h = be32(body + 4);
            depth = body[8];
            color = body[9];
            interlace = body[12];
            if (body[10] != 0 || body[11] != 0 || interlace > 1) return false;
            // The bit depths each colour type allows, one bit per depth:
            // grey 1 to 16, palette 1 to 8, the others 8 and 16.
            static const uint32_t kDepths[7] = {0x10116, 0, 0x10100, 0x116, 0x10100, 0, 0x10100};
            if (color > 6 || depth > 16 || ((kDepths[color] >> depth) & 1) == 0) return false;
            if (!within_budget(w, h, budget)) return false;
            have_header = true;
        } else if (u32(type) == tag("IDAT")) {
            if (idat_done) return false;  // image data must be consecutive
            if (color == 3 && !have_palette) return false;
            have_idat = true;
            if (!compressed.append(body, length)) return false;
        } else if (u32(type) == tag("IEND")) {
            if (length != 0 || !have_idat || at + 12 != n) return false;
            break;
        } else {
            if (have_idat) idat_done = true;
            if (u32(type) == tag("PLTE")) {
                if (have_palette || have_idat || color == 0 || color == 4) return false;
                if (length == 0 || length % 3 != 0 || length / 3 > 256) return false;
                if (color == 3 && length / 3 > (1u << depth)) return false;
                have_palette = true;
            } else if (critical || u32(type) == tag("IHDR")) {
                return false;  // an unknown critical chunk, or a second header
            }
        }
        at += 12 + length;
    }
    static const uint32_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
    PngRows rows(w, h, channels[color] * depth, interlace == 1);
    Inflater inflater(compressed, rows);
    return inflater.run();
}

}  // namespace

bool choose_icon(const unsigned char* data, std::size_t size, int32_t want_width,
                 int32_t want_height, IconChoice& out) {
    if (data == nullptr || size < 6 || size > kMaxFileBytes || u16(data) != 0 ||
        u16(data + 2) != 1) {
        return false;
    }
    const std::size_t count = u16(data + 4);
    if (count == 0 || 6 + 16 * count > size) return false;
    const uint32_t budget = budget_of(size);
    IconChoice best;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* e = data + 6 + 16 * i;
        const std::size_t bytes = u32(e + 8);
        const std::size_t offset = u32(e + 12);
        // Every image lies inside the file, after the directory.
        if (offset < 6 + 16 * count || offset > size || bytes > size - offset) return false;
        const unsigned char* img = data + offset;
        IconChoice c;
        c.offset = offset;
        c.size = bytes;
        if (bytes >= 8 && png_signature(img)) {
            uint32_t w = 0, hgt = 0;
            if (!png_complete(img, bytes, budget, w, hgt)) return false;
            c.png = true;
            c.width = static_cast<int32_t>(w);
            c.height = static_cast<int32_t>(hgt);
            c.bit_count = 32;
        } else {
            if (bytes < 40 || u32(img) != 40) return false;
            const int32_t w = i32(img + 4), h2 = i32(img + 8);
            const uint32_t bits = u16(img + 14);
            if (u16(img + 12) != 1 || u32(img + 16) != 0) return false;
            if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
            if (h2 <= 0 || h2 % 2 != 0 ||
                !within_budget(static_cast<uint32_t>(w), static_cast<uint32_t>(h2 / 2), budget)) {
                return false;
            }
            const uint32_t h = static_cast<uint32_t>(h2 / 2);
            uint32_t colors = u32(img + 32);
            if (bits <= 8) {
                if (colors > (1u << bits)) return false;
                if (colors == 0) colors = 1u << bits;
            } else if (colors != 0) {
                return false;
            }
            const uint32_t uw = static_cast<uint32_t>(w);
            const uint32_t need = 40 + colors * 4 + (dib_stride(uw, bits) + dib_stride(uw, 1)) * h;
            if (need > bytes) return false;
            c.width = static_cast<int32_t>(w);
            c.height = static_cast<int32_t>(h);
            c.bit_count = static_cast<uint16_t>(bits);
        }
        if (i == 0) {
            best = c;
            continue;
        }
        const bool c_big = c.width >= want_width && c.height >= want_height;
        const bool b_big = best.width >= want_width && best.height >= want_height;
        const uint32_t c_area = static_cast<uint32_t>(c.width) * static_cast<uint32_t>(c.height);
        const uint32_t b_area = static_cast<uint32_t>(best.width) * static_cast<uint32_t>(best.height);
        bool better;
        if (c_big != b_big) better = c_big;
        else if (c_area != b_area) better = c_big ? c_area < b_area : c_area > b_area;
        else better = c.bit_count > best.bit_count;
        if (better) best = c;
    }
    out = best;
    return true;
}

namespace {

// ---- WMF records ------------------------------------------------------------

// The metafile's object table: each created object takes the lowest free
// slot; records that use or delete one must name a live slot.
class ObjectTable {
public:
    // Without memory for the table every object use fails (and the file is
    // refused).
    explicit ObjectTable(std::size_t slots) { live_.zeroed(slots); }
    bool create() {
        for (std::size_t i = 0; i < live_.size(); ++i) {
            if (!live_[i]) {
                live_[i] = 1;
                return true;
            }
        }
        return false;  // the table is full
    }
    bool live(uint32_t index) const { return index < live_.size() && live_[index]; }
    bool remove(uint32_t index) {
        if (!live(index)) return false;
        live_[index] = 0;
        return true;
    }

private:
    Bytes live_;
};

// A packed DIB (40-byte header, masks or palette, pixels) filling `room`
// bytes at `d`.
bool packed_dib(const unsigned char* d, std::size_t room, uint32_t budget) {
    if (room < 40 || u32(d) != 40) return false;
    const uint32_t bits = u16(d + 14), used = u32(d + 32);
    const uint32_t entries = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
    // More entries than any file holds: the table cannot fit.
    if (entries > (room - 40) / 4) return false;
    const std::size_t head = 40 + entries * 4 + (u32(d + 16) == 3 ? 12 : 0);
    if (head > room) return false;
    return dib_inside(d, head, d + head, room - head, budget);
}

// What a WMF record holds beyond its fixed parameters.
enum WmfKind : uint8_t {
    kWmfFixed,        // nothing
    kWmfSelect,       // parameter 0 names a live object
    kWmfDelete,       // parameter 0 names a live object, which it ends
    kWmfCreate,       // makes an object
    kWmfCreatePalette,  // version, count, entries; makes an object
    kWmfPalette,      // start, count, entries
    kWmfPatternBrush,  // style, usage, DIB; makes an object
    kWmfPoly,         // count, points
    kWmfPolyPoly,     // polygons, their counts, the points
    kWmfTextOut,      // length, string (padded), y, x
    kWmfExtTextOut,   // y, x, count, options, [rect], string, [dx]
    kWmfEscape,       // function, byte count, data
    kWmfBlt,          // `min` fixed words, then a DIB or one more word
    kWmfDib,          // `min` fixed words, then a DIB
};
struct WmfRule {
    uint16_t function;
    uint8_t min;  // parameter words at least
    uint8_t kind;
};
// Every record function accepted. Region records (no region can be made
// here: CreateRegion is refused), old-style bitmaps and anything unknown are
// not.
constexpr WmfRule kWmfRules[] = {
    {0x001E, 0, kWmfFixed}, {0x0035, 0, kWmfFixed},  // SaveDC, RealizePalette
    // SetBkMode, SetMapMode, SetROP2, SetRelabs, SetPolyFillMode,
    // SetStretchBltMode, SetTextCharExtra, RestoreDC, SetTextAlign,
    // ResizePalette
    {0x0102, 1, kWmfFixed}, {0x0103, 1, kWmfFixed}, {0x0104, 1, kWmfFixed},
    {0x0105, 1, kWmfFixed}, {0x0106, 1, kWmfFixed}, {0x0107, 1, kWmfFixed},
    {0x0108, 1, kWmfFixed}, {0x0127, 1, kWmfFixed}, {0x012E, 1, kWmfFixed},
    {0x0139, 1, kWmfFixed},
    {0x012D, 1, kWmfSelect}, {0x0234, 1, kWmfSelect},  // SelectObject, SelectPalette
    {0x01F0, 1, kWmfDelete},                           // DeleteObject
    // SetBkColor, SetTextColor, SetTextJustification, SetWindowOrg,
    // SetWindowExt, SetViewportOrg, SetViewportExt, OffsetWindowOrg,
    // OffsetViewportOrg, LineTo, MoveTo, OffsetClipRgn, SetMapperFlags,
    // SetLayout
    {0x0201, 2, kWmfFixed}, {0x0209, 2, kWmfFixed}, {0x020A, 2, kWmfFixed},
    {0x020B, 2, kWmfFixed}, {0x020C, 2, kWmfFixed}, {0x020D, 2, kWmfFixed},
    {0x020E, 2, kWmfFixed}, {0x020F, 2, kWmfFixed}, {0x0211, 2, kWmfFixed},
    {0x0213, 2, kWmfFixed}, {0x0214, 2, kWmfFixed}, {0x0220, 2, kWmfFixed},
    {0x0231, 2, kWmfFixed}, {0x0149, 2, kWmfFixed},
    // ScaleWindowExt, ScaleViewportExt, ExcludeClipRect, IntersectClipRect,
    // Ellipse, FloodFill, Rectangle, SetPixel
    {0x0400, 4, kWmfFixed}, {0x0412, 4, kWmfFixed}, {0x0415, 4, kWmfFixed},
    {0x0416, 4, kWmfFixed}, {0x0418, 4, kWmfFixed}, {0x0419, 4, kWmfFixed},
    {0x041B, 4, kWmfFixed}, {0x041F, 4, kWmfFixed},
    {0x0548, 5, kWmfFixed},                           // ExtFloodFill
    {0x061C, 6, kWmfFixed}, {0x061D, 6, kWmfFixed},   // RoundRect, PatBlt
    {0x0817, 8, kWmfFixed}, {0x081A, 8, kWmfFixed}, {0x0830, 8, kWmfFixed},  // Arc, Pie, Chord
    {0x02FA, 5, kWmfCreate},  // CreatePenIndirect
    {0x02FC, 4, kWmfCreate},  // CreateBrushIndirect
    {0x02FB, 9, kWmfCreate},  // CreateFontIndirect: LOGFONT16 with at least an empty name
    {0x00F7, 2, kWmfCreatePalette},                     // CreatePalette
    {0x0037, 2, kWmfPalette}, {0x0436, 2, kWmfPalette},  // SetPalEntries, AnimatePalette
    {0x0142, 2, kWmfPatternBrush},                      // DibCreatePatternBrush
    {0x0324, 1, kWmfPoly}, {0x0325, 1, kWmfPoly},       // Polygon, Polyline
    {0x0538, 1, kWmfPolyPoly},                          // PolyPolygon
    {0x0521, 1, kWmfTextOut},
    {0x0A32, 4, kWmfExtTextOut},
    {0x0626, 2, kWmfEscape},
    {0x0940, 8, kWmfBlt}, {0x0B41, 10, kWmfBlt},  // DibBitBlt, DibStretchBlt
    {0x0D33, 9, kWmfDib}, {0x0F43, 11, kWmfDib},  // SetDIBitsToDevice, StretchDIBits
};

// The rules as they are stored: the functions, then per function its kind
// (high four bits) and least parameter words (low four bits).
constexpr uint32_t kWmfCount = sizeof kWmfRules / sizeof *kWmfRules;
struct WmfTable {
    uint16_t function[kWmfCount];
    uint8_t rule[kWmfCount];
};
constexpr WmfTable wmf_table() {
    WmfTable t{};
    for (uint32_t i = 0; i < kWmfCount; ++i) {
        t.function[i] = kWmfRules[i].function;
        t.rule[i] = static_cast<uint8_t>(kWmfRules[i].kind << 4 | kWmfRules[i].min);
    }
    return t;
}
constexpr WmfTable kWmfTable = wmf_table();

// One WMF record: `p` its parameters (after the size and function), `words`
// their number.
bool wmf_record_ok(uint16_t function, const unsigned char* p, uint32_t words,
                   ObjectTable& objects, uint32_t budget) {
    uint32_t i = 0;
    while (kWmfTable.function[i] != function) {
        if (++i == kWmfCount) return false;
    }
    const uint32_t fixed = kWmfTable.rule[i] & 15;
    if (words < fixed) return false;
    auto param = [&](uint32_t n) FIELD_LAMBDA -> uint32_t { return u16(p + 2 * n); };
    const uint32_t bytes = words * 2;
    switch (kWmfTable.rule[i] >> 4) {
        case kWmfFixed:
            return true;
        case kWmfSelect:
            return objects.live(param(0));
        case kWmfDelete:
            return objects.remove(param(0));
        case kWmfCreatePalette:
            if (words < 2 + 2 * param(1)) return false;
            [[fallthrough]];
        case kWmfCreate:
            return objects.create();
        case kWmfPalette:
            return words >= 2 + 2 * param(1);
        case kWmfPatternBrush:
            if (param(0) != 5) return false;  // BS_DIBPATTERN only
            return packed_dib(p + 4, bytes - 4, budget) && objects.create();
        case kWmfPoly:
            return param(0) >= 1 && words >= 1 + 2 * param(0);
        case kWmfPolyPoly: {
            const uint32_t polygons = param(0);
            if (polygons == 0 || words < 1 + polygons) return false;
            uint32_t points = 0;  // at most 65535 counts of 65535
            for (uint32_t k = 0; k < polygons; ++k) points += param(1 + k);
            return points <= (words - 1 - polygons) / 2;
        }
        case kWmfTextOut:
            return words >= 1 + (param(0) + 1) / 2 + 2;
        case kWmfExtTextOut:
            return words >= 4 + ((param(3) & 0x0006) != 0 ? 4 : 0) + (param(2) + 1) / 2;
        case kWmfEscape:
            return words >= 2 + (param(1) + 1) / 2;
        case kWmfBlt:
            if (words == fixed + 1) return true;  // no source bitmap
            [[fallthrough]];
        default:  // kWmfDib
            return words > fixed && packed_dib(p + 2 * fixed, bytes - 2 * fixed, budget);
    }
}

// Walks the records of a standard metafile of `length` bytes at `m`: every
// record inside it and valid, the end record last. Reports the first
// SetWindowExt record's extent.
bool walk_wmf_records(const unsigned char* m, std::size_t length, uint32_t budget,
                      int32_t& ext_x, int32_t& ext_y, bool& have_ext) {
    have_ext = false;
    ObjectTable objects(u16(m + 10));
    // The largest record, which a player may take as the size of its record
    // buffer: no record may be larger, and none can be larger than the file.
    const uint32_t max_record = u32(m + 12);
    if (max_record > length / 2 || u16(m + 16) != 0) return false;
    std::size_t at = 18;
    while (length - at >= 6) {
        const uint32_t words = u32(m + at);
        const uint16_t function = u16(m + at + 4);
        if (words < 3 || words > (length - at) / 2 || words > max_record) return false;
        if (function == 0) return words == 3 && at + 6 == length;  // the end, and last
        if (!wmf_record_ok(function, m + at + 6, words - 3, objects, budget)) return false;
        if (function == 0x020C && !have_ext) {
            ext_y = i16(m + at + 6);
            ext_x = i16(m + at + 8);
            have_ext = true;
        }
        at += words * 2;
    }
    return false;  // no end record
}

}  // namespace

bool parse_wmf(const unsigned char* data, std::size_t size, MetafileLayout& out) {
    if (data == nullptr || size < 18 || size > kMaxFileBytes) return false;
    MetafileLayout m;
    uint32_t width = 0, height = 0;
    if (u32(data) == 0x9AC6CDD7u) {
        if (size < 22 + 18) return false;
        m.placeable = true;
        m.offset = 22;
        const uint32_t inch = u16(data + 14);
        if (inch == 0) return false;
        width = to_pixels(i16(data + 10) - i16(data + 6), inch);
        height = to_pixels(i16(data + 12) - i16(data + 8), inch);
    }
    const unsigned char* h = data + m.offset;
    const uint16_t type = u16(h);
    const uint16_t version = u16(h + 4);
    if ((type != 1 && type != 2) || u16(h + 2) != 9 || (version != 0x0100 && version != 0x0300))
        return false;
    const uint32_t words = u32(h + 6);
    if (words < 9 || words > (size - m.offset) / 2) return false;
    m.length = words * 2;
    int32_t ext_x = 0, ext_y = 0;
    bool have_ext = false;
    const uint32_t budget = budget_of(size);
    if (!walk_wmf_records(h, m.length, budget, ext_x, ext_y, have_ext)) return false;
    if (!m.placeable) {
        if (!have_ext) return false;
        width = ext_x < 0 ? -ext_x : ext_x;
        height = ext_y < 0 ? -ext_y : ext_y;
    }
    if (!within_budget(width, height, budget)) return false;
    m.width = static_cast<int32_t>(width);
    m.height = static_cast<int32_t>(height);
    out = m;
    return true;
}

namespace {

// ---- EMF records ------------------------------------------------------------

struct EmfHandles {
    Bytes live;  // index 0 is the metafile itself
    bool in_range(uint32_t ih) const { return ih >= 1 && ih < live.size(); }
    bool is_live(uint32_t ih) const { return in_range(ih) && live[ih]; }
    bool create(uint32_t ih) {
        if (!in_range(ih)) return false;
        live[ih] = 1;
        return true;
    }
    bool usable(uint32_t ih) const {
        if (ih & 0x80000000u) return (ih & 0x7FFFFFFFu) <= 0x13;  // a stock object
        return is_live(ih);
    }
};

// A DIB a record of `size` bytes at `r` carries: its offsets and sizes of the
// header and of the pixels are the four fields at `field`.
bool emf_dib(const unsigned char* r, uint32_t size, uint32_t field, uint32_t budget) {
    const uint32_t off_bmi = u32(r + field), cb_bmi = u32(r + field + 4);
    const uint32_t off_bits = u32(r + field + 8), cb_bits = u32(r + field + 12);
    if (off_bmi > size || cb_bmi > size - off_bmi || off_bits > size || cb_bits > size - off_bits)
        return false;
    return dib_inside(r + off_bmi, cb_bmi, r + off_bits, cb_bits, budget);
}

// What an EMF record holds beyond its fixed part.
enum EmfKind : uint8_t {
    kEmfBad,          // not accepted
    kEmfFixed,        // nothing
    kEmfPoly,         // bounds, count, points (32-bit below type 85, else 16-bit)
    kEmfPolyPoly,     // bounds, polygons, points, counts, points
    kEmfPolyDraw,     // bounds, count, points, their types
    kEmfEof,          // palette entries inside the record
    kEmfSelect,       // a usable handle at 8
    kEmfSelectPalette,  // the stock palette or a live handle at 8
    kEmfDelete,       // a live handle at 8, which it ends
    kEmfCreate,       // makes the handle at 8
    kEmfCreatePalette,  // ih, version, count, entries
    kEmfSetPalette,   // ih, start, count, entries
    kEmfLive,         // a live handle at 8
    kEmfComment,      // byte count, data
    kEmfRegion,       // bounds, cbRgnData, [ihBrush, [width, height]], data
    kEmfClipRegion,   // cbRgnData, mode, data (none: the default region)
    kEmfBlt,          // a source DIB at 84, none for BitBlt
    kEmfSetDib,       // a DIB at 48
    kEmfPatternBrush,  // ih, a DIB at 16
    kEmfExtPen,       // ih, DIB offsets, LOGPENEX with style entries
    kEmfText,         // ExtTextOutA, ExtTextOutW
    kEmfGradient,     // vertices, then rectangles or triangles
};
struct EmfRule {
    uint8_t type, min, kind;  // min: the record's bytes at least
};
constexpr EmfRule kEmfRules[] = {
    {2, 28, kEmfPoly}, {3, 28, kEmfPoly}, {4, 28, kEmfPoly}, {5, 28, kEmfPoly},
    {6, 28, kEmfPoly}, {85, 28, kEmfPoly}, {86, 28, kEmfPoly}, {87, 28, kEmfPoly},
    {88, 28, kEmfPoly}, {89, 28, kEmfPoly},
    // PolyPolyline, PolyPolygon (32 and 16)
    {7, 32, kEmfPolyPoly}, {8, 32, kEmfPolyPoly}, {90, 32, kEmfPolyPoly}, {91, 32, kEmfPolyPoly},
    {56, 28, kEmfPolyDraw}, {92, 28, kEmfPolyDraw},  // PolyDraw, PolyDraw16
    {9, 16, kEmfFixed}, {10, 16, kEmfFixed}, {11, 16, kEmfFixed}, {12, 16, kEmfFixed},
    {13, 16, kEmfFixed}, {27, 16, kEmfFixed}, {54, 16, kEmfFixed}, {26, 16, kEmfFixed},
    {120, 16, kEmfFixed},
    {14, 20, kEmfEof},
    {15, 20, kEmfFixed},  // SetPixelV
    {16, 12, kEmfFixed}, {17, 12, kEmfFixed}, {18, 12, kEmfFixed}, {19, 12, kEmfFixed},
    {20, 12, kEmfFixed}, {21, 12, kEmfFixed}, {22, 12, kEmfFixed}, {24, 12, kEmfFixed},
    {25, 12, kEmfFixed}, {34, 12, kEmfFixed}, {57, 12, kEmfFixed}, {58, 12, kEmfFixed},
    {67, 12, kEmfFixed}, {98, 12, kEmfFixed}, {115, 12, kEmfFixed},
    {23, 32, kEmfFixed},  // SetColorAdjustment
    {28, 8, kEmfFixed}, {33, 8, kEmfFixed}, {52, 8, kEmfFixed}, {59, 8, kEmfFixed},
    {60, 8, kEmfFixed}, {61, 8, kEmfFixed}, {65, 8, kEmfFixed}, {66, 8, kEmfFixed},
    {68, 8, kEmfFixed},
    {29, 24, kEmfFixed}, {30, 24, kEmfFixed}, {31, 24, kEmfFixed}, {32, 24, kEmfFixed},
    {42, 24, kEmfFixed}, {43, 24, kEmfFixed}, {53, 24, kEmfFixed}, {62, 24, kEmfFixed},
    {63, 24, kEmfFixed}, {64, 24, kEmfFixed},
    {35, 32, kEmfFixed},  // SetWorldTransform
    {36, 36, kEmfFixed},  // ModifyWorldTransform
    {41, 28, kEmfFixed},  // AngleArc
    {44, 32, kEmfFixed},  // RoundRect
    {45, 40, kEmfFixed}, {46, 40, kEmfFixed}, {47, 40, kEmfFixed}, {55, 40, kEmfFixed},  // Arc, Chord, Pie, ArcTo
    {37, 12, kEmfSelect},
    {48, 12, kEmfSelectPalette},
    {40, 12, kEmfDelete},
    {38, 28, kEmfCreate},   // CreatePen
    {39, 24, kEmfCreate},   // CreateBrushIndirect
    {82, 104, kEmfCreate},  // ExtCreateFontIndirectW
    {49, 16, kEmfCreatePalette},
    {50, 20, kEmfSetPalette},
    {51, 16, kEmfLive},     // ResizePalette
    {70, 12, kEmfComment},  // GdiComment
    {71, 32, kEmfRegion},   // FillRgn: bounds, cbRgnData, ihBrush, data
    {72, 40, kEmfRegion},   // FrameRgn: bounds, cbRgnData, ihBrush, width, height, data
    {73, 28, kEmfRegion}, {74, 28, kEmfRegion},  // InvertRgn, PaintRgn
    {75, 16, kEmfClipRegion},  // ExtSelectClipRgn
    // BitBlt, StretchBlt, AlphaBlend, TransparentBlt
    {76, 100, kEmfBlt}, {77, 108, kEmfBlt}, {114, 108, kEmfBlt}, {116, 108, kEmfBlt},
    {80, 76, kEmfSetDib}, {81, 80, kEmfSetDib},  // SetDIBitsToDevice, StretchDIBits
    {93, 32, kEmfPatternBrush}, {94, 32, kEmfPatternBrush},  // CreateMonoBrush, CreateDIBPatternBrushPt
    {95, 52, kEmfExtPen},
    {83, 76, kEmfText}, {84, 76, kEmfText},
    {118, 36, kEmfGradient},
    {100, 12, kEmfFixed}, {101, 12, kEmfFixed},  // SetColorSpace, DeleteColorSpace
};
// The rules by record type: each type names one of the distinct pairs of
// least size and kind (pair 0: not accepted). The header again, MaskBlt,
// PlgBlt, poly text, colour spaces, OpenGL, escapes, ICM profiles and
// anything unknown stay at pair 0.
constexpr uint32_t kEmfTypes = 121, kEmfPairs = 40;
struct EmfTable {
    uint8_t pair[kEmfTypes], min[kEmfPairs], kind[kEmfPairs];
    uint32_t pairs;
};
constexpr EmfTable emf_table() {
    EmfTable t{};
    t.pairs = 1;
    for (const EmfRule& r : kEmfRules) {
        uint32_t k = 1;
        while (k < t.pairs && (t.min[k] != r.min || t.kind[k] != r.kind)) ++k;
        if (k == t.pairs) {
            t.min[k] = r.min;
            t.kind[k] = r.kind;
            ++t.pairs;
        }
        t.pair[r.type] = static_cast<uint8_t>(k);
    }
    return t;
}
constexpr EmfTable kEmfTable = emf_table();
static_assert(kEmfTable.pairs <= kEmfPairs);

// Region data: a RGNDATAHEADER and its rectangles, `cb` bytes of the `room`
// at `p`.
bool emf_region(const unsigned char* p, uint32_t room, uint32_t cb) {
    if (cb > room || cb < 32 || u32(p) != 32 || u32(p + 4) != 1) return false;
    return u32(p + 8) <= (cb - 32) / 16;
}

bool emf_record_ok(uint32_t type, const unsigned char* r, uint32_t size, EmfHandles& handles,
                   uint32_t budget) {
    if (type >= kEmfTypes) return false;
    const uint32_t pair = kEmfTable.pair[type], min = kEmfTable.min[pair];
    if (size < min) return false;
    auto at = [&](uint32_t offset) FIELD_LAMBDA { return u32(r + offset); };
    // The handle most records name (not read before the size is known).
    auto ih = [&]() FIELD_LAMBDA { return at(8); };
    switch (kEmfTable.kind[pair]) {
        case kEmfFixed:
            return true;
        case kEmfPoly:
            return at(24) >= 1 && at(24) <= (size - 28) / (type < 85 ? 8 : 4);
        case kEmfPolyPoly: {
            const uint32_t polygons = at(24), points = at(28);
            if (polygons == 0 || polygons > (size - 32) / 4) return false;
            uint32_t sum = 0;
            for (uint32_t i = 0; i < polygons; ++i) {
                const uint32_t count = at(32 + 4 * i);
                if (count > points - sum) return false;  // more than the total
                sum += count;
            }
            return sum == points && points <= (size - 32 - 4 * polygons) / (type <= 8 ? 8 : 4);
        }
        case kEmfPolyDraw:
            return at(24) <= (size - 28) / (type == 56 ? 9 : 5);
        case kEmfEof: {
            const uint32_t entries = ih(), offset = at(12);
            return entries == 0 || (offset <= size && entries <= (size - offset) / 4);
        }
        case kEmfSelect:
            return handles.usable(ih());
        case kEmfSelectPalette:
            return ih() == 0x8000000Fu || handles.is_live(ih());
        case kEmfDelete:
            if (!handles.is_live(ih())) return false;
            handles.live[ih()] = 0;
            return true;
        case kEmfCreatePalette:
            if (u16(r + 14) > (size - 16) / 4) return false;
            return handles.create(ih());
        case kEmfSetPalette:
            if (at(16) > (size - 20) / 4) return false;
            [[fallthrough]];
        case kEmfLive:
            return handles.is_live(ih());
        case kEmfComment:
            return ih() <= size - 12;
        case kEmfRegion:
            if (type < 73 && !handles.usable(at(28))) return false;
            return emf_region(r + min, size - min, at(24));
        case kEmfClipRegion:
            return (ih() == 0 && at(12) == 5 /*RGN_COPY*/) || emf_region(r + 16, size - 16, ih());
        case kEmfBlt:
            if ((at(84) | at(88) | at(92) | at(96)) == 0) return type == 76;
            return emf_dib(r, size, 84, budget);
        case kEmfSetDib:
            return emf_dib(r, size, 48, budget);
        case kEmfPatternBrush:
            return emf_dib(r, size, 16, budget) && handles.create(ih());
        case kEmfExtPen:
            if (at(48) > (size - 52) / 4) return false;
            if ((at(12) | at(16)) != 0 && !emf_dib(r, size, 12, budget)) return false;
            [[fallthrough]];
        case kEmfCreate:
            return handles.create(ih());
        case kEmfText: {
            const uint32_t chars = at(44), off_string = at(48), off_dx = at(72);
            if (chars == 0) return true;
            if (off_string < 76 || off_string > size ||
                chars > (size - off_string) / (type == 84 ? 2 : 1))
                return false;
            const uint32_t dx = (at(52) & 0x2000) ? 8 : 4;  // ETO_PDY: x and y
            return off_dx >= 76 && off_dx <= size && chars <= (size - off_dx) / dx;
        }
        case kEmfGradient: {
            const uint32_t vertices = at(24), shapes = at(28), mode = at(32);
            if (mode > 2) return false;
            const uint32_t corners = mode == 2 ? 3 : 2;
            if (vertices > (size - 36) / 16) return false;
            if (shapes > (size - 36 - vertices * 16) / (corners * 4)) return false;
            const unsigned char* s = r + 36 + vertices * 16;
            for (uint32_t i = 0; i < shapes * corners; ++i)
                if (u32(s + 4 * i) >= vertices) return false;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool parse_emf(const unsigned char* data, std::size_t size, int32_t& width, int32_t& height) {
    if (data == nullptr || size < 88 || size > kMaxFileBytes) return false;
    if (u32(data) != 1 || u32(data + 40) != 0x464D4520u) return false;  // EMR_HEADER, " EMF"
    const uint32_t header = u32(data + 4);
    const uint32_t bytes = u32(data + 48);
    if (header < 88 || header > bytes || bytes > size || header % 4 != 0 || bytes % 4 != 0)
        return false;
    const uint32_t description = u32(data + 60), description_at = u32(data + 64);
    if (description_at > bytes || (description != 0 && (description_at < 88 ||
                                                         description > (bytes - description_at) / 2)))
        return false;
    // The reference device, in pixels and in millimetres.
    for (int i = 0; i < 4; ++i) {
        if (i32(data + 72 + 4 * i) <= 0) return false;
    }
    // The frame runs from its top-left to its bottom-right corner.
    const int32_t left = i32(data + 24), top = i32(data + 28);
    const int32_t right = i32(data + 32), bottom = i32(data + 36);
    if (right <= left || bottom <= top) return false;
    if (header >= 100) {  // pixel format and OpenGL
        const uint32_t cb = u32(data + 88), off = u32(data + 92);
        if (cb != 0 && (off > bytes || cb > bytes - off)) return false;
        if (u32(data + 96) != 0) return false;
    }
    EmfHandles handles;
    if (!handles.live.zeroed(u16(data + 56)) || handles.live.empty()) return false;
    const uint32_t budget = budget_of(size);
    // Every record inside the file and valid; the last one is EMR_EOF.
    uint32_t at = header;
    uint32_t records = 1;
    for (;;) {
        if (bytes - at < 8) return false;
        const uint32_t type = u32(data + at);
        const uint32_t length = u32(data + at + 4);
        if (length < 8 || length % 4 != 0 || length > bytes - at) return false;
        if (!emf_record_ok(type, data + at, length, handles, budget)) return false;
        at += length;
        ++records;
        if (type == 14) break;
    }
    if (at != bytes || records != u32(data + 52)) return false;
    // The frame's sides in 0.01 mm; beyond 2^22 (over 150,000 pixels) they
    // are far too large anyway.
    const uint32_t w = frame_pixels(static_cast<uint32_t>(right) - static_cast<uint32_t>(left));
    const uint32_t h = frame_pixels(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top));
    if (!within_budget(w, h, budget)) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

namespace {

// ---- AVI --------------------------------------------------------------------

// The parts of a clip, each a list of chunks.
enum ClipPart { kClipTop, kClipHeader, kClipStream, kClipMovie, kClipRecord };

struct ClipWalk {
    const unsigned char* data;
    uint32_t budget;
    ClipLayout clip;
    bool have_hdrl = false, have_movi = false, have_avih = false, have_stream = false;
    bool have_strh = false, have_strf = false;
    uint32_t total_frames = 0, streams = 0, frame_bytes = 0;

    // The list's type when the chunk at `c` of `size` bytes is a list, else 0.
    uint32_t list_type(const unsigned char* c, uint32_t size) const {
        return u32(c) == tag("LIST") && size >= 4 ? u32(c + 8) : 0;
    }

    // Every chunk of [at, end) in turn, each whole inside (a final odd chunk
    // may lack its pad byte) and allowed in this part.
    bool walk(ClipPart part, std::size_t at, std::size_t end) {
        while (at < end) {
            if (end - at < 8) return false;
            const unsigned char* c = data + at;
            const uint32_t size = u32(c + 4);
            if (size > end - at - 8) return false;
            if (!chunk(part, c, size)) return false;
            at += 8 + size + (size & 1);
        }
        return true;
    }

    // One chunk: `c` its id, `size` its body's bytes.
    bool chunk(ClipPart part, const unsigned char* c, uint32_t size) {
        const uint32_t id = u32(c), list = list_type(c, size);
        const unsigned char* b = c + 8;
        if (id == tag("JUNK")) return true;
        switch (part) {
            case kClipTop:
                if (list == tag("hdrl")) {
                    if (have_hdrl) return false;
                    have_hdrl = true;
                    return walk(kClipHeader, b + 4 - data, b + size - data);
                }
                if (list == tag("movi")) {
                    if (have_movi || !have_hdrl) return false;
                    have_movi = true;
                    return walk(kClipMovie, b + 4 - data, b + size - data);
                }
                if (id == tag("idx1")) return have_movi && size % 16 == 0;
                return list == tag("INFO");
            case kClipHeader:
                if (id == tag("avih") && !have_avih) {
                    if (size < 56) return false;
                    total_frames = u32(b + 16);
                    streams = u32(b + 24);
                    have_avih = true;
                    return true;
                }
                if (list != tag("strl") || !have_avih || have_stream) return false;  // one stream only
                have_stream = walk(kClipStream, b + 4 - data, b + size - data) && have_strh &&
                              have_strf;
                return have_stream;
            case kClipStream:
                if (id == tag("strh") && !have_strh) {
                    if (size < 48 || u32(b) != tag("vids")) return false;
                    // Frames the control draws itself: no handler, or one that
                    // names plain or RLE DIBs (any other asks for a codec).
                    const uint32_t handler = u32(b + 4);
                    if (handler != 0 && handler != tag("DIB ") && handler != tag("RLE ") &&
                        handler != tag("mrle")) {
                        return false;
                    }
                    have_strh = true;
                    return true;
                }
                if (id == tag("strf") && !have_strf && have_strh) {
                    have_strf = true;
                    return stream_format(b, size);
                }
                return id == tag("strn");
            case kClipMovie:
                if (list == tag("rec ")) return walk(kClipRecord, b + 4 - data, b + size - data);
                [[fallthrough]];
            default:
                return frame(c, size);
        }
    }

    // The frames' format: a 40-byte header, uncompressed or RLE8, within
    // kMaxClipPixels, its palette inside the chunk (and none beyond 8 bits).
    bool stream_format(const unsigned char* b, uint32_t size) {
        DibHeader d;
        if (size < 40 || u32(b) != 40 ||
            !dib_header(b, size, false, budget < kMaxClipPixels ? budget : uint32_t{kMaxClipPixels}, d) ||
            d.compression > 1) {
            return false;
        }
        if (d.bit_count > 8 ? d.entries != 0 : 40 + d.entries * 4 > size) return false;
        clip.width = static_cast<int32_t>(d.width);
        clip.height = d.top_down ? -static_cast<int32_t>(d.height) : static_cast<int32_t>(d.height);
        clip.bit_count = static_cast<uint16_t>(d.bit_count);
        clip.compression = d.compression;
        frame_bytes = dib_stride(d.width, d.bit_count) * d.height;
        return true;
    }

    // The frames: "00db" or "00dc" chunks, also inside "rec " lists.
    bool frame(const unsigned char* c, uint32_t size) {
        if (!have_stream || (u32(c) & 0xFEFFFFFFu) != tag("00db")) return false;
        ++clip.frames;
        if (clip.compression == 0) return size == frame_bytes;
        return rle_inside(c + 8, size, static_cast<uint32_t>(clip.width),
                          static_cast<uint32_t>(clip.height), false);
    }
};

}  // namespace

bool check_clip(const unsigned char* data, std::size_t size, ClipLayout& out) {
    if (data == nullptr || size < 12 || size > kMaxFileBytes || u32(data) != tag("RIFF") ||
        u32(data + 8) != tag("AVI ")) {
        return false;
    }
    const uint32_t riff = u32(data + 4);
    if (riff < 4 || riff > size - 8) return false;
    ClipWalk walk{data, budget_of(size), {}};
    const bool walked = walk.walk(kClipTop, 12, riff + 8);
    const ClipLayout& clip = walk.clip;
    if (!walked || !walk.have_stream || !walk.have_movi || walk.streams != 1 || clip.frames == 0 ||
        clip.frames != walk.total_frames) {
        return false;
    }
    out = clip;
    return true;
}

}  // namespace splash
