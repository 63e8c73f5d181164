// The html plug-in's function: strips tags.
//
// The scan works on 16 bytes at a time, without a branch that depends on the
// text: it marks where the "<" and ">" are, derives from the marks and the
// flag carried in which bytes lie inside a tag, and packs the kept bytes
// together (with SSSE3 byte shuffles where the processor has them).
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(_WIN32)
#define HTML_SHUFFLE 1
#include <tmmintrin.h>
#endif

#include "plugframe.h"
#include "strip_tags.h"

namespace html {
namespace {

// Reads run up to 15 bytes past a text's end, writes up to 15 past the
// answer's end.
constexpr std::size_t kSlack = 16;
static_assert(kBlockSize + kSlack <= static_cast<std::size_t>(plug::kBlockCopyBytes),
              "the scan reads ahead inside the block copy");

unsigned char inside_tag = 0;
// The answer: at most kMaxText characters and a NUL, plus room for the
// scan's overlong writes.
char result[kMaxText + 1 + kSlack];
// The answer to a blank text, which leaves the result buffer as it was.
const char kEmptyAnswer[1] = {0};

// Bit i set where byte i of the 16 at `p` is "<" (open) or ">" (close).
struct Marks {
    uint32_t open;
    uint32_t close;
};

#if defined(__SSE2__)
inline Marks marks16(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return Marks{
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')))),
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))))};
}
#else
// Eight bytes at a time in a 64-bit word (little-endian): bit i of the result
// is set where byte i equals the byte repeated in `pattern`.
inline uint32_t equal_bytes8(uint64_t word, uint64_t pattern) {
    uint64_t x = ~(word ^ pattern);  // 0xFF where equal
    x &= x >> 4;
    x &= x >> 2;
    x &= x >> 1;
    x &= 0x0101010101010101ull;                                       // bit 8i: byte i equal
    return static_cast<uint32_t>((x * 0x0102040810204080ull) >> 56);  // bit 8i -> bit 56+i
}

inline Marks marks16(const char* p) {
    uint64_t lo = 0, hi = 0;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 8, 8);
    constexpr uint64_t kOpen = 0x3C3C3C3C3C3C3C3Cull, kClose = 0x3E3E3E3E3E3E3E3Eull;
    return Marks{equal_bytes8(lo, kOpen) | (equal_bytes8(hi, kOpen) << 8),
                 equal_bytes8(lo, kClose) | (equal_bytes8(hi, kClose) << 8)};
}
#endif

// One chunk of `n` (1 to 16) bytes at `p`: which bytes are kept (bit i for
// byte i) and the flag after the chunk, from the flag before it.
struct Chunk {
    uint32_t keep;
    uint32_t in_tag;
};

inline Chunk scan16(const char* p, std::size_t n, uint32_t in_tag) {
    const uint32_t valid = (1u << n) - 1u;  // n <= 16
    const Marks m = marks16(p);
    const uint32_t open = m.open & valid;
    const uint32_t plain = ~(m.open | m.close) & valid;
    // The flag before each byte is the carry of an addition: a "<" generates
    // a carry, a plain byte propagates it, a ">" stops it. With a = open |
    // plain and b = open, a & b = open generates and a ^ b = plain
    // propagates, so the carry into bit t, (a + b + carry in) ^ a ^ b, is the
    // flag before byte t, and bit n the flag after the chunk.
    const uint32_t before = ((open | plain) + open + in_tag) ^ plain;
    return Chunk{plain & ~before, (before >> n) & 1u};
}

// Packs the kept bytes of one chunk to `out`; returns how many. Every byte
// is written, the kept ones where they belong, the others where the next
// kept byte will overwrite them. The halves are two independent chains; the
// high half goes second, so the low half's last spare write cannot land on
// it.
inline std::size_t pack_bytes(const char* p, uint32_t keep, char* out) {
    std::size_t k = 0;
    std::size_t h = static_cast<std::size_t>(__builtin_popcount(keep & 0xFFu));
    for (int i = 0; i < 8; ++i) {
        out[k] = p[i];
        k += (keep >> i) & 1u;
    }
    for (int i = 8; i < 16; ++i) {
        out[h] = p[i];
        h += (keep >> i) & 1u;
    }
    return h;
}

// strip_tags on a text that may be read up to kSlack - 1 bytes past its end,
// into `out` that may be written up to kSlack - 1 bytes past the answer's NUL.
std::size_t strip_portable(const char* text, std::size_t length, unsigned char* flag, char* out) {
    uint32_t in_tag = *flag != 0 ? 1u : 0u;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < length; at += 16) {
        const std::size_t n = length - at < 16 ? length - at : 16;
        const Chunk c = scan16(text + at, n, in_tag);
        in_tag = c.in_tag;
        kept += pack_bytes(text + at, c.keep, out + kept);
    }
    out[kept] = 0;
    *flag = static_cast<unsigned char>(in_tag);
    return kept;
}

#if defined(HTML_SHUFFLE)
// For every 8-bit keep mask: the positions of its kept bytes, packed.
struct PackTable {
    uint8_t order[256][8];
    uint8_t count[256];
};
constexpr PackTable make_pack_table() {
    PackTable t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int i = 0; i < 8; ++i) {
            if ((m >> i) & 1) t.order[m][k++] = static_cast<uint8_t>(i);
        }
        for (int i = k; i < 8; ++i) t.order[m][i] = 0x80;  // shuffles in a zero
        t.count[m] = static_cast<uint8_t>(k);
    }
    return t;
}
constexpr PackTable kPack = make_pack_table();

__attribute__((target("ssse3"))) std::size_t strip_shuffled(const char* text, std::size_t length,
                                                             unsigned char* flag, char* out) {
    uint32_t in_tag = *flag != 0 ? 1u : 0u;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < length; at += 16) {
        const std::size_t n = length - at < 16 ? length - at : 16;
        const Chunk c = scan16(text + at, n, in_tag);
        in_tag = c.in_tag;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const uint32_t lo = c.keep & 0xFFu, hi = c.keep >> 8;
        const __m128i packed_lo = _mm_shuffle_epi8(
            v, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.order[lo])));
        const __m128i packed_hi = _mm_shuffle_epi8(
            _mm_srli_si128(v, 8), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.order[hi])));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kept), packed_lo);
        kept += kPack.count[lo];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kept), packed_hi);
        kept += kPack.count[hi];
    }
    out[kept] = 0;
    *flag = static_cast<unsigned char>(in_tag);
    return kept;
}
#endif

bool portable_only = false;

std::size_t strip_padded(const char* text, std::size_t length, unsigned char* flag, char* out) {
#if defined(HTML_SHUFFLE)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle && !portable_only) return strip_shuffled(text, length, flag, out);
#endif
    return strip_portable(text, length, flag, out);
}

}  // namespace

unsigned char& inside_tag_flag() { return inside_tag; }

void use_portable_scan(bool on) { portable_only = on; }

std::size_t strip_tags(const char* text, unsigned char* flag, char* out) {
    std::size_t length = 0;
    while (length < kMaxText && text[length] != 0) ++length;
    char padded[kMaxText + kSlack];
    std::memcpy(padded, text, length);
    char answer[kMaxText + 1 + kSlack];
    const std::size_t kept = strip_padded(padded, length, flag, answer);
    std::memcpy(out, answer, kept + 1);
    return kept;
}

const char* strip_function(const char* block) {
    plug::copy_block(block);
    // The text is the block copy's first field; the scan may read ahead
    // inside the block copy.
    const char* text = plug::next_field();
    // A field without a NUL runs to the block's end; its 256th byte is where
    // the NUL belongs and is not part of the text, nor of its blankness.
    std::size_t length = static_cast<std::size_t>(plug::field_cursor() - 1);
    if (length > kMaxText) length = kMaxText;
    std::size_t printing = 0;
    while (printing < length && static_cast<unsigned char>(text[printing]) <= 32) ++printing;
    if (printing == length) {
        return kEmptyAnswer;
    }
    const char* continuation = plug::next_field();
    if (plug::is_blank(continuation)) inside_tag = 0;
    strip_padded(text, length, &inside_tag, result);
    return result;
}

}  // namespace html
