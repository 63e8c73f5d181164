// The frame: module state, the four exports and the shared text operations.
#include "plugframe.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__linux__)
#include <cpuid.h>
#include <immintrin.h>
#define PLUG_WIDE_COPY 1
#endif
#if defined(_WIN32)
#include <windows.h>
#endif

namespace plug {
namespace {

// Module state, all zero at load. The block copy has one spare byte that is
// always NUL, so a field that runs to the block's end is still terminated.
// The block is aligned to 32 bytes, so that the copy's stores and the field
// scans' loads cover the same aligned pieces (see next_field).
struct alignas(32) FrameState {
    uint32_t first_host_value;
    int32_t cursor;
    int32_t last_status;
    alignas(32) char block[kBlockCopyBytes];
};

FrameState state;

const char kEmptyAnswer[1] = {0};

int32_t block_size() {
    int32_t size = plugin.block_size;
    if (size < 1) return 1;
    if (size > kMaxBlock) return kMaxBlock;
    return size;
}

inline bool is_trimmed(unsigned char c) { return c >= 1 && c <= 32; }

}  // namespace

int32_t last_status() { return state.last_status; }
void set_status(int32_t status) { state.last_status = status; }
uint32_t first_host_value() { return state.first_host_value; }
char* block_copy() { return state.block; }
int32_t field_cursor() { return state.cursor; }

#if defined(PLUG_WIDE_COPY)
namespace {

// Whether 32-byte moves may be used: asked of the processor at the first
// copy, not at load (nothing of the frame runs before the host calls it).
// 0 not asked yet, 1 no, 2 yes. Two threads asking at once both get the same
// answer, so a relaxed store is enough.
int wide_moves_state = 0;

bool ask_wide_moves() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    bool yes = false;
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
        // The system must also save the wide registers (XCR0 bits 1 and 2).
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        yes = (lo & 6u) == 6u;
    }
    __atomic_store_n(&wide_moves_state, yes ? 2 : 1, __ATOMIC_RELAXED);
    return yes;
}

inline bool wide_moves() {
    const int known = __atomic_load_n(&wide_moves_state, __ATOMIC_RELAXED);
    return known != 0 ? known == 2 : ask_wide_moves();
}

// Whole 128-byte steps in 32-byte moves; returns the bytes done. Besides
// halving the stores, a field read right after the copy then usually lies
// inside one earlier store, which the processor forwards at once.
__attribute__((target("avx"))) std::size_t copy_wide(char* to, const char* from, std::size_t size) {
    std::size_t done = 0;
    for (; done + 128 <= size; done += 128) {
        const auto* f = reinterpret_cast<const __m256i*>(from + done);
        auto* t = reinterpret_cast<__m256i*>(to + done);
        const __m256i a = _mm256_loadu_si256(f), b = _mm256_loadu_si256(f + 1);
        const __m256i c = _mm256_loadu_si256(f + 2), d = _mm256_loadu_si256(f + 3);
        _mm256_storeu_si256(t, a);
        _mm256_storeu_si256(t + 1, b);
        _mm256_storeu_si256(t + 2, c);
        _mm256_storeu_si256(t + 3, d);
    }
    _mm256_zeroupper();
    return done;
}

}  // namespace
#endif

void copy_block(const char* host_block) {
    const auto size = static_cast<std::size_t>(block_size());
    std::size_t done = 0;
#if defined(PLUG_WIDE_COPY)
    if (wide_moves()) done = copy_wide(state.block, host_block, size);
#endif
#if defined(__SSE2__)
    // Whole 64-byte steps in plain moves: a string move's start-up costs more
    // than the copy of a block this small.
    for (; done + 64 <= size; done += 64) {
        const auto* from = reinterpret_cast<const __m128i*>(host_block + done);
        auto* to = reinterpret_cast<__m128i*>(state.block + done);
        const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
        const __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
        _mm_storeu_si128(to, a);
        _mm_storeu_si128(to + 1, b);
        _mm_storeu_si128(to + 2, c);
        _mm_storeu_si128(to + 3, d);
    }
#endif
    if (done < size) std::memcpy(state.block + done, host_block + done, size - done);
    state.cursor = 0;
}

namespace {

#if defined(__SSE2__)
// The first NUL at or after `field`, which lies in the block copy. Aligned
// loads, 16 bytes first and then 64 at a time: the block copy is zero from
// the block's end on, so a NUL turns up at the latest there, and no read
// leaves the storage. Aligned loads lie inside one store of the copy just
// made (or of the command word's upper-casing), which the processor forwards
// at once; a load across two stores would wait for both to be written.
const char* first_nul(const char* field) {
    const auto offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(field) & 15u);
    const char* p = field - offset;
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const char* at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(at)); };
    auto zeros_in = [&](__m128i v) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    };
    // Bytes before the field (earlier fields, in the block) are not looked at.
    uint32_t zeros = zeros_in(load(p)) & (0xFFFFu << offset);
#if !defined(_WIN32)
    // Then one test for 64 bytes (their smallest byte is 0 where any is);
    // the steps stop before the storage's end, which the block's NUL lies
    // before. (The Windows DLLs, built for size, go on 16 bytes at a time.)
    if (zeros != 0) return p + __builtin_ctz(zeros);
    for (p += 16; p + 64 <= state.block + kBlockCopyBytes; p += 64) {
        const __m128i a = load(p), b = load(p + 16), c = load(p + 32), d = load(p + 48);
        if (zeros_in(_mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d))) == 0) continue;
        const uint64_t all = zeros_in(a) | zeros_in(b) << 16 | static_cast<uint64_t>(zeros_in(c)) << 32 |
                             static_cast<uint64_t>(zeros_in(d)) << 48;
        return p + __builtin_ctzll(all);
    }
    zeros = zeros_in(load(p));
#endif
    while (zeros == 0) {
        p += 16;
        zeros = zeros_in(load(p));
    }
    return p + __builtin_ctz(zeros);
}
#endif

}  // namespace

char* next_field() {
    const int32_t size = block_size();
    int32_t pos = state.cursor;
    if (pos < 0 || pos >= size) {
        // Past the end of the block: an empty field, cursor stays put.
        state.cursor = size;
        return state.block + size;  // the spare NUL byte
    }
    char* field = state.block + pos;
#if defined(__SSE2__)
    const char* nul = first_nul(field);
    if (nul >= state.block + size) nul = nullptr;
#else
    const void* nul = std::memchr(field, 0, static_cast<std::size_t>(size - pos));
#endif
    if (nul == nullptr) {
        // No NUL before the block's end: the field ends there.
        state.cursor = size;
    } else {
        state.cursor = static_cast<int32_t>(static_cast<const char*>(nul) - state.block) + 1;
    }
    return field;
}

char* peek_field() {
    // Past the block (or before it): the spare NUL byte, an empty field.
    // Inside it, the field at the cursor ends at its NUL or at that byte.
    const auto size = static_cast<uint32_t>(block_size());
    const auto pos = static_cast<uint32_t>(state.cursor);
    return state.block + (pos < size ? pos : size);
}

Text field_text(const char* field) {
#if defined(__SSE2__)
    if (field >= state.block && field < state.block + kBlockCopyBytes) {
        return Text{field, static_cast<std::size_t>(first_nul(field) - field)};
    }
#endif
    return Text{field, std::strlen(field)};
}

Text trim_text(const char* s) {
    std::size_t len = std::strlen(s);
    std::size_t begin = 0;
    while (begin < len && is_trimmed(static_cast<unsigned char>(s[begin]))) ++begin;
    while (len > begin && is_trimmed(static_cast<unsigned char>(s[len - 1]))) --len;
    return Text{s + begin, len - begin};
}

bool is_blank(const char* s) {
    for (; *s != 0; ++s) {
        if (!is_trimmed(static_cast<unsigned char>(*s))) return false;
    }
    return true;
}

char* upper_in_place(char* s) {
    for (char* p = s; *p != 0; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    }
    return s;
}

// For the frame's tests only (plugframe.h).
char* upper_copy(const char* s, char* out, std::size_t cap) {
    if (cap == 0) return out;
    std::size_t i = 0;
    for (; i + 1 < cap && s[i] != 0; ++i) {
        char c = s[i];
        out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    out[i] = 0;
    return out;
}

bool text_to_int(Text s, int32_t* out) {
    std::size_t i = 0;
    if (s.size == 0) return false;
    while (i < s.size && s.data[i] == ' ') ++i;
    if (i == s.size) return false;
    if (s.data[i] == '$') {
        ++i;
        if (i == s.size) return false;
        uint32_t value = 0;
        int significant = 0;
        for (; i < s.size; ++i) {
            char c = s.data[i];
            uint32_t digit;
            if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
            else return false;
            if (significant > 0 || digit != 0) ++significant;
            if (significant > 8) return false;
            value = (value << 4) | digit;
        }
        *out = static_cast<int32_t>(value);
        return true;
    }
    bool negative = false;
    if (s.data[i] == '+' || s.data[i] == '-') {
        negative = s.data[i] == '-';
        ++i;
    }
    if (i == s.size) return false;
    int64_t value = 0;
    for (; i < s.size; ++i) {
        char c = s.data[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > 2147483647) return false;
    }
    *out = static_cast<int32_t>(negative ? -value : value);
    return true;
}

bool text_to_int(const char* s, int32_t* out) {
    return text_to_int(Text{s, std::strlen(s)}, out);
}

void reset_frame_for_tests() { std::memset(&state, 0, sizeof state); }

namespace {

// The command word upper-cased in place and tested for blankness in one pass;
// `length` receives the word's length (up to its NUL).
bool upper_word_is_blank(char* word, std::size_t* length) {
#if defined(__SSE2__)
    // 16 bytes at a time, as next_field scans: the block copy is zero from the
    // block's end on, so the word's NUL lies inside the storage and every
    // 16-byte load from a byte of the word stays inside it too. Bytes after
    // the NUL belong to later fields and are written back unchanged.
    //
    // Loading 16 bytes at (16 - n) gives n bytes of 0xFF, then zeros: the
    // mask of the first n bytes.
    alignas(16) static const char kFirstBytes[32] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                     -1, -1, -1, -1, -1, -1, -1, -1};
    const __m128i zero = _mm_setzero_si128();
    uint32_t printing = 0;  // bytes of the word that are not trimmed
    for (char* p = word;; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        // The bytes before the NUL, if the NUL is in these 16.
        const uint32_t count = zeros != 0 ? static_cast<uint32_t>(__builtin_ctz(zeros)) : 16u;
        const __m128i inside = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes + 16 - count));
        // Signed compares: bytes of 128 and up are negative, so neither
        // lower-case letters nor trimmed characters.
        const __m128i lower = _mm_and_si128(
            inside, _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(32))));
        const __m128i trimmed = _mm_and_si128(_mm_cmpgt_epi8(v, zero), _mm_cmplt_epi8(v, _mm_set1_epi8(33)));
        printing |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(trimmed, inside)));
        if (zeros != 0) {
            *length = static_cast<std::size_t>(p - word) + count;
            return printing == 0;
        }
    }
#else
    bool blank = true;
    char* p = word;
    for (; *p != 0; ++p) {
        const char c = *p;
        if (c >= 'a' && c <= 'z') *p = static_cast<char>(c - 32);
        if (!is_trimmed(static_cast<unsigned char>(c))) blank = false;
    }
    *length = static_cast<std::size_t>(p - word);
    return blank;
#endif
}

#if defined(__SSE2__) && !defined(_WIN32)
// The command frame on Linux: the copy unrolled for the plug-in's block size
// (a constant once the plug-in is linked with the frame), in 32-byte moves
// where the processor has them, and the command word scanned in the host's
// block rather than read back from the copy just made, which would wait for
// the copy's stores.

// The block copy in whole 16-byte moves, the rest (none for the plug-ins'
// block sizes) by memcpy.
__attribute__((always_inline)) inline void copy_block_moves16(const char* block) {
    const auto size = static_cast<std::size_t>(block_size());
    std::size_t done = 0;
#pragma GCC unroll 32
    for (; done + 16 <= size; done += 16) {
        _mm_store_si128(reinterpret_cast<__m128i*>(state.block + done),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + done)));
    }
    if (done < size) std::memcpy(state.block + done, block + done, size - done);
}

#if defined(PLUG_WIDE_COPY)
__attribute__((target("avx"), always_inline)) inline void copy_block_moves32(const char* block) {
    const auto size = static_cast<std::size_t>(block_size());
    std::size_t done = 0;
#pragma GCC unroll 16
    for (; done + 32 <= size; done += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(state.block + done),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + done)));
    }
    // The rest of the frame and the handler use no 32-byte registers.
    _mm256_zeroupper();
    if (done < size) std::memcpy(state.block + done, block + done, size - done);
}
#endif

// A word longer than 15 bytes, scanned in the copy: its length and whether
// it is blank, returned in registers (the frame below then needs no stack).
struct WordScan {
    std::size_t length;
    bool blank;
};
__attribute__((noinline)) WordScan scan_long_word(char* word) {
    WordScan scan{0, false};
    scan.blank = upper_word_is_blank(word, &scan.length);
    return scan;
}

// The frame's steps after the copy. `head` holds the host's first 16 bytes
// and `zeros` the mask of their NULs: a word that ends there, the usual
// case, is upper-cased from `head` and stored over the copy; a longer one
// is scanned in the copy.
__attribute__((always_inline)) inline int32_t command_after_copy(__m128i head, uint32_t zeros) {
    char* word = state.block;
    std::size_t length = 0;
    bool blank = false;
    if (zeros == 0) {
        const WordScan scan = scan_long_word(word);
        length = scan.length;
        blank = scan.blank;
    } else {
        const auto count = static_cast<uint32_t>(__builtin_ctz(zeros));
        length = count;
        // The word's bytes (those before the NUL), the letters a to z and the
        // trimmed bytes 1 to 32, by signed compares of the bytes moved so
        // that each range starts at -128.
        const __m128i in_word =
            _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm_set1_epi8(static_cast<char>(count)));
        const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(head, _mm_set1_epi8(static_cast<char>(128 - 'a'))),
                                              _mm_set1_epi8(static_cast<char>(-128 + 26)));
        const __m128i trimmed =
            _mm_cmplt_epi8(_mm_add_epi8(head, _mm_set1_epi8(127)), _mm_set1_epi8(static_cast<char>(-128 + 32)));
        _mm_store_si128(reinterpret_cast<__m128i*>(word),
                        _mm_sub_epi8(head, _mm_and_si128(_mm_and_si128(letter, in_word), _mm_set1_epi8(32))));
        blank = _mm_movemask_epi8(_mm_andnot_si128(trimmed, in_word)) == 0;
    }
    // The word's scan also moves the cursor past it, as next_field would.
    const auto size = static_cast<std::size_t>(block_size());
    state.cursor = static_cast<int32_t>(length < size ? length + 1 : size);
    if (blank) {
        state.last_status = kEmptyField;
        return state.last_status;
    }
    plugin.command(word);
    return state.last_status;
}

__attribute__((always_inline)) inline uint32_t nul_mask(__m128i v) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

int32_t command_frame_moves16(const char* block) {
    if (block_size() < 16) {
        copy_block(block);
        return command_after_copy(_mm_setzero_si128(), 0);
    }
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    copy_block_moves16(block);
    return command_after_copy(head, nul_mask(head));
}

#if defined(PLUG_WIDE_COPY)
__attribute__((target("avx"))) int32_t command_frame_moves32(const char* block) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    copy_block_moves32(block);
    return command_after_copy(head, nul_mask(head));
}
#endif
#endif

int32_t command_proc(const char* block) {
    state.last_status = kOk;
    if (plugin.command == nullptr) {
        state.last_status = kNoCommands;
        return state.last_status;
    }
#if defined(__SSE2__) && !defined(_WIN32)
#if defined(PLUG_WIDE_COPY)
    if (block_size() >= 16 && wide_moves()) return command_frame_moves32(block);
#endif
    return command_frame_moves16(block);
#else
    // (The Windows DLLs, built for size, scan the word in the copy.)
    copy_block(block);
    char* word = state.block;
    std::size_t length = 0;
    const bool blank = upper_word_is_blank(word, &length);
    const auto size = static_cast<std::size_t>(block_size());
    state.cursor = static_cast<int32_t>(length < size ? length + 1 : size);
    if (blank) {
        state.last_status = kEmptyField;
        return state.last_status;
    }
    plugin.command(word);
    return state.last_status;
#endif
}

const char* func_proc(const char* block) {
    if (plugin.function == nullptr) {
        state.last_status = kNoFunction;
        return kEmptyAnswer;
    }
    const char* answer = plugin.function(block);
    return answer != nullptr ? answer : kEmptyAnswer;
}

// Runs whether or not Init came first: a command may have started something
// (a sound, a device) before Init, and nothing of it may outlive the library.
void run_unload() {
    if (plugin.unload != nullptr) plugin.unload();
}

}  // namespace
}  // namespace plug

// ---- the exports --------------------------------------------------------------
// No exception may leave an export. Plug-ins built without exceptions cannot
// raise one; the others are caught here and reported as kInternalFailure.
#if defined(__cpp_exceptions)
#define PLUG_TRY try {
#define PLUG_CATCH(on_failure) \
    }                          \
    catch (...) { on_failure; }
#else
#define PLUG_TRY {
#define PLUG_CATCH(on_failure) }
#endif

PLUG_EXPORT int32_t PLUG_CDECL StatProc(void) { return plug::state.last_status; }

PLUG_EXPORT const char* PLUG_CDECL FuncProc(const char* block) {
    PLUG_TRY
    return plug::func_proc(block);
    PLUG_CATCH(plug::state.last_status = plug::kInternalFailure; return plug::kEmptyAnswer)
}

PLUG_EXPORT int32_t PLUG_CDECL CommandProc(const char* block) {
    PLUG_TRY
    return plug::command_proc(block);
    PLUG_CATCH(plug::state.last_status = plug::kInternalFailure; return plug::state.last_status)
}

PLUG_EXPORT const char* PLUG_CDECL Init(uint32_t first, uint32_t /*second*/, uint32_t /*third*/,
                                        int32_t* field_count, int32_t* block_size) {
    plug::state.first_host_value = first;
    *field_count = plug::plugin.field_count;
    *block_size = plug::plugin.block_size;
    PLUG_TRY
    if (plug::plugin.startup != nullptr) plug::plugin.startup();
    PLUG_CATCH((void)0)
    return plug::plugin.name;
}

// ---- unload -------------------------------------------------------------------
#if defined(_WIN32)
// FreeLibrary runs the unload step here. When the whole process is ending
// (reserved != NULL) other threads are gone and other DLLs may already be
// detached, so nothing is done then: the system reclaims everything.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        PLUG_TRY
        plug::run_unload();
        PLUG_CATCH((void)0)
    }
    return TRUE;
}
#else
__attribute__((destructor)) static void plug_unload_library() {
    PLUG_TRY
    plug::run_unload();
    PLUG_CATCH((void)0)
}
#endif
