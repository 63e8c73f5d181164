// The pieces every format check shares: little-endian fields read from a
// file's bytes, four-letter codes and the pixel budget's test. Internal to
// splash/formats/ (the checks' one interface is picture_formats.h).
#pragma once

#include "picture_formats.h"

// The helpers the format files share are declared SPLASH_SHARED (defined in
// one file) or SPLASH_SHARED_INLINE (defined in a header). The Windows DLL
// compiles every format file as one unit (one_unit.cpp), and there they are
// local to it, as a file's own helpers are, so the compiler may inline or
// specialise them as it sees best for size.
#ifdef SPLASH_FORMATS_ONE_UNIT
#define SPLASH_SHARED static
#define SPLASH_SHARED_INLINE static
#else
#define SPLASH_SHARED
#define SPLASH_SHARED_INLINE inline
#endif

namespace splash::formats {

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

// The budget never exceeds kMaxPicturePixels, and a picture within it has
// fewer than 2^28 pixels: sizes and row bytes fit 32 bits. Both sides 1 to
// kMaxPictureSide (a negative side, taken as unsigned, is far larger).
SPLASH_SHARED_INLINE bool within_budget(uint32_t width, uint32_t height, uint32_t budget) {
    constexpr uint32_t kSide = kMaxPictureSide;
    return width - 1 < kSide && height - 1 < kSide && width * height <= budget;
}

inline uint32_t budget_of(std::size_t file_bytes) {
    return static_cast<uint32_t>(pixel_budget(file_bytes));
}

// A four-letter code as u32() reads it.
constexpr uint32_t tag(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24);
}

}  // namespace splash::formats
