// The html plug-in's function: strips tags.
//
// The scan works on 16 bytes at a time, without a branch that depends on the
// text: it marks where the "<" and ">" are, derives from the marks and the
// flag carried in which bytes lie inside a tag, and packs the kept bytes
// together (with SSSE3 byte shuffles where the processor has them). Where
// the processor compresses bytes itself (AVX-512 VBMI2) the same is done on
// 64 bytes at a time, with masked loads and stores that stay inside the text
// and the answer. strip_plain, one byte at a time, is the definition the
// others are tested against.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(_WIN32)
#define HTML_SHUFFLE 1
#include <immintrin.h>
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

// 64 bytes at a time, in three steps over the text's (at most four) words:
// the marks of each word; the carry of the addition above over the whole
// text, word to word through the add's own carry; the kept bytes of each
// word compressed by the processor. The loads read no byte past the text,
// the stores write none past the answer's NUL.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) std::size_t strip_compressed(
    const char* text, std::size_t length, unsigned char* flag, char* out) {
    static_assert(kMaxText < 4 * 64, "four words hold the longest text");
    const std::size_t words = (length + 63) / 64;
    const __m512i open_mark = _mm512_set1_epi8('<'), close_mark = _mm512_set1_epi8('>');
    __m512i bytes[4];
    unsigned long long open[4] = {}, plain[4] = {};
#pragma GCC unroll 4
    for (std::size_t w = 0; w < 4; ++w) {
        if (w >= words) break;
        const std::size_t n = length - 64 * w;
        const __mmask64 valid = n >= 64 ? ~0ull : (1ull << n) - 1u;
        bytes[w] = _mm512_maskz_loadu_epi8(valid, text + 64 * w);
        open[w] = _mm512_mask_cmpeq_epi8_mask(valid, bytes[w], open_mark);
        plain[w] = valid & ~(open[w] | _mm512_cmpeq_epi8_mask(bytes[w], close_mark));
    }
    unsigned char carry = *flag != 0 ? 1 : 0;
    unsigned long long before[4], keep[4];
#pragma GCC unroll 4
    for (std::size_t w = 0; w < 4; ++w) {
        unsigned long long sum = 0;
        carry = _addcarry_u64(carry, open[w] | plain[w], open[w], &sum);
        before[w] = sum ^ plain[w];
        keep[w] = plain[w] & ~before[w];
    }
    // The flag after the text is the carry into the byte after it.
    *flag = static_cast<unsigned char>((before[length / 64] >> (length % 64)) & 1u);
    std::size_t kept = 0;
#pragma GCC unroll 4
    for (std::size_t w = 0; w < 4; ++w) {
        if (w >= words) break;
        const auto count = static_cast<std::size_t>(__builtin_popcountll(keep[w]));
        const __mmask64 written = count == 64 ? ~0ull : (1ull << count) - 1u;
        _mm512_mask_storeu_epi8(out + kept, written, _mm512_maskz_compress_epi8(keep[w], bytes[w]));
        kept += count;
    }
    out[kept] = 0;
    return kept;
}

// The whole of FuncProc in 64-byte words: each word of the host's block is
// loaded once and stored to the block copy, and the text's length and
// blankness come from the marks of its NULs and printing bytes; then the
// continuation field, and the text's scan (which reads the host's block
// again: the copy's bytes, just written, would have to wait for the stores
// to reach the cache). The fields are found as next_field finds them; the
// field cursor is not moved, since nothing reads it after this function.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) const char* strip_block_compressed(
    const char* block) {
    static_assert(kBlockSize == 4 * 64, "the block is four words");
    unsigned long long nul[4], printing[4];
#pragma GCC unroll 4
    for (int w = 0; w < 4; ++w) {
        const __m512i v = _mm512_loadu_si512(block + 64 * w);
        _mm512_storeu_si512(plug::block_copy() + 64 * w, v);
        nul[w] = _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
        printing[w] = _mm512_cmpgt_epu8_mask(v, _mm512_set1_epi8(32));
    }
    // The first NUL, or the block's end; the text is at most kMaxText long.
    std::size_t end = 4 * 64;
#pragma GCC unroll 4
    for (int w = 3; w >= 0; --w) {
        if (nul[w] != 0) end = static_cast<std::size_t>(64 * w + __builtin_ctzll(nul[w]));
    }
    const std::size_t length = end < kMaxText ? end : kMaxText;
    unsigned long long any_printing = 0;
#pragma GCC unroll 4
    for (std::size_t w = 0; w < 4; ++w) {
        const std::size_t n = length > 64 * w ? length - 64 * w : 0;
        any_printing |= printing[w] & (n >= 64 ? ~0ull : (1ull << n) - 1u);
    }
    if (any_printing == 0) return kEmptyAnswer;
    // The continuation field follows the text's NUL; a text that fills the
    // block leaves none (an empty field).
    bool continues = false;
    for (std::size_t i = end + 1; i < kBlockSize && block[i] != 0; ++i) {
        if (static_cast<unsigned char>(block[i]) > 32) {
            continues = true;
            break;
        }
    }
    if (!continues) inside_tag = 0;
    strip_compressed(block, length, &inside_tag, result);
    return result;
}
#endif

Scan scan_limit = Scan::fastest;

#if defined(HTML_SHUFFLE)
// What the processor offers, asked once: 2 byte compression, 1 byte
// shuffles, 0 neither. A call then costs one predictable branch.
int best_scan() {
    static const int best = __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw") ? 2
                            : __builtin_cpu_supports("ssse3")                                          ? 1
                                                                                                       : 0;
    return best;
}

bool compressing() { return best_scan() == 2 && scan_limit == Scan::fastest; }
#endif

// `text` may be read up to kSlack - 1 bytes past its end; `exact` holds the
// same bytes and is read no further than `length` (the compressing scan
// reads only there).
std::size_t strip_padded(const char* text, const char* exact, std::size_t length, unsigned char* flag,
                         char* out) {
#if defined(HTML_SHUFFLE)
    if (compressing()) return strip_compressed(exact, length, flag, out);
    if (best_scan() >= 1 && scan_limit != Scan::portable) return strip_shuffled(text, length, flag, out);
#else
    (void)exact;
#endif
    return strip_portable(text, length, flag, out);
}

}  // namespace

unsigned char& inside_tag_flag() { return inside_tag; }

void use_scan(Scan limit) { scan_limit = limit; }

std::size_t strip_plain(const char* text, unsigned char* flag, char* out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < kMaxText && text[i] != 0; ++i) {
        const char c = text[i];
        if (c == '<') *flag = 1;
        else if (c == '>') *flag = 0;
        else if (*flag == 0) out[kept++] = c;
    }
    out[kept] = 0;
    return kept;
}

std::size_t strip_tags(const char* text, unsigned char* flag, char* out) {
    std::size_t length = 0;
    while (length < kMaxText && text[length] != 0) ++length;
    char padded[kMaxText + kSlack];
    std::memcpy(padded, text, length);
    char answer[kMaxText + 1 + kSlack];
    const std::size_t kept = strip_padded(padded, padded, length, flag, answer);
    std::memcpy(out, answer, kept + 1);
    return kept;
}

const char* strip_function(const char* block) {
#if defined(HTML_SHUFFLE)
    if (compressing()) return strip_block_compressed(block);
#endif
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
    // The text is the first field of the host's block too, in the same bytes.
    // The compressing scan reads it there: its 64-byte loads could not take
    // the bytes of the copy just made from the processor's store queue, and
    // would wait until the copy's stores reach the cache.
    strip_padded(text, block, length, &inside_tag, result);
    return result;
}

}  // namespace html
