// PNG streams inside icons: chunk walk with CRCs, and an inflater that checks
// the zlib stream without keeping what it makes.
#include "formats/png.h"

namespace splash::formats {

namespace {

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
    // `png` the whole PNG stream, `first_idat` where its first IDAT chunk
    // starts.
    Inflater(const unsigned char* png, std::size_t first_idat, PngRows& rows)
        : png_(png), pos_(first_idat - 4), end_(first_idat - 4), rows_(rows) {}

    bool run() {
        const int cmf = next(), flg = next();
        if (flg < 0) return false;
        if ((cmf & 15) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20))
            return false;
        window_limit_ = 1u << ((cmf >> 4) + 8);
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
        bitcount_ = 0;  // the sum starts at the next byte, and ends the data
        uint32_t sum = 0;
        for (int i = 0; i < 4; ++i) {
            const int byte = next();
            if (byte < 0) return false;
            sum = sum << 8 | static_cast<uint32_t>(byte);
        }
        return next() < 0 && sum == ((b_ << 16) | a_);
    }

private:
    struct Huffman {
        uint16_t count[16];
        uint16_t symbol[288];
    };

    // The next byte of the image data, which runs on from one IDAT chunk's
    // body into the next one's (the chunks were walked before: each lies
    // inside the stream, and IEND follows the last); -1 after the last.
    int next() {
        while (pos_ == end_) {
            const unsigned char* chunk = png_ + end_ + 4;  // after the CRC
            if (u32(chunk + 4) != tag("IDAT")) return -1;
            pos_ = end_ + 12;
            end_ = pos_ + be32(chunk);
        }
        return png_[pos_++];
    }

    int bits(int need) {
        uint32_t v = bitbuf_;
        while (bitcount_ < need) {
            const int byte = next();
            if (byte < 0) return -1;
            v |= static_cast<uint32_t>(byte) << bitcount_;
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
        const int len = bits(16), nlen = bits(16);
        if (nlen < 0 || len != (~nlen & 0xFFFF)) return false;
        for (int i = 0; i < len; ++i) {
            const int byte = next();
            if (byte < 0 || !out(static_cast<unsigned char>(byte))) return false;
        }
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

    const unsigned char* png_;
    std::size_t pos_, end_;  // the byte next read, the end of its chunk's body
    PngRows& rows_;
    uint32_t bitbuf_ = 0;
    int bitcount_ = 0;
    unsigned char window_[32768];  // read only where written (dist <= written_)
    uint32_t written_ = 0;  // at most the image's rows: under 2^32 bytes
    uint32_t window_limit_ = 32768;
    uint32_t a_ = 1, b_ = 0;
};

}  // namespace

bool png_complete(const unsigned char* p, std::size_t n, uint32_t budget, uint32_t& w,
                  uint32_t& h) {
    if (n < 8 + 25 + 12 || !png_signature(p)) return false;
    std::size_t at = 8;
    bool have_header = false, have_palette = false, idat_done = false;
    std::size_t first_idat = 0;  // none yet
    uint32_t depth = 0, color = 0, interlace = 0;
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
            if (first_idat == 0) first_idat = at;
        } else if (u32(type) == tag("IEND")) {
            if (length != 0 || first_idat == 0 || at + 12 != n) return false;
            break;
        } else {
            if (first_idat != 0) idat_done = true;
            if (u32(type) == tag("PLTE")) {
                if (have_palette || first_idat != 0 || color == 0 || color == 4) return false;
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
    Inflater inflater(p, first_idat, rows);
    return inflater.run();
}

}  // namespace splash::formats
