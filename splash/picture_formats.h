// The four picture formats of the splash window, read from a file's bytes:
// which format a path names, and the checks and sizes that decide whether the
// bytes are a picture at all. Portable and free of any system call; the
// window implementations hand the checked bytes to their drawing libraries.
//
// These checks are the one decision on both platforms: each reads the whole
// file and returns false for bytes that are not a complete, valid picture of
// its format (every header, entry, record, run and chunk inside the file and
// inside the part that holds it), or whose size exceeds the pixel budget of a
// file of that many bytes. They never read outside [data, data + size). Only
// bytes that passed are handed to a system or library decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace splash {

enum class PictureFormat { kNone, kBitmap, kIcon, kWmf, kEmf };

// The largest picture, in pixels, that is decoded; larger ones are refused
// before anything of their size is allocated.
constexpr uint64_t kMaxPicturePixels = 16384ull * 16384ull;
// No side of a picture or clip frame may be longer than this (the largest
// image the Linux drawing library makes).
constexpr int64_t kMaxPictureSide = 32767;
// Files larger than this are not read at all.
constexpr uint64_t kMaxFileBytes = 512ull << 20;
// The largest clip frame, in pixels.
constexpr uint64_t kMaxClipPixels = 4096ull * 4096ull;

// The pixel budget of a file of `file_bytes` bytes: the area its picture may
// have. A small file cannot honestly describe a huge picture (compressed runs,
// metafile frames and PNG streams can claim any size), so the budget grows
// with the data: 4 Mi pixels (2048 x 2048) for any file, plus 1024 pixels per
// byte of the file, up to kMaxPicturePixels (reached at 252 KiB).
constexpr uint64_t kBudgetBasePixels = 2048ull * 2048ull;
constexpr uint64_t kBudgetPixelsPerByte = 1024;
uint64_t pixel_budget(uint64_t file_bytes);

// The format named by the path's extension ("bmp", "ico", "wmf", "emf", any
// letter case); kNone for any other extension or none.
PictureFormat picture_format_of(const char* path);

// A BMP file: BITMAPFILEHEADER, then a core (12-byte) or info header (40,
// 52, 56, 108 or 124 bytes), optional colour masks, a palette and the pixels.
// Uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel, RLE8, RLE4 and bit
// fields (contiguous masks within the pixel). The pixels start after the
// palette; uncompressed rows must all be present; RLE data must end with its
// end-of-picture code, and no run, literal or pen move may leave the picture.
struct BitmapLayout {
    int32_t width = 0;
    int32_t height = 0;          // always positive; see top_down
    bool top_down = false;
    bool core_header = false;    // 12-byte header with 3-byte palette entries
    std::size_t header_offset = 0, header_size = 0;
    std::size_t palette_offset = 0, palette_entries = 0;
    std::size_t bits_offset = 0, bits_size = 0;  // bits_size: bytes available
    uint16_t bit_count = 0;
    uint32_t compression = 0;    // 0 RGB, 1 RLE8, 2 RLE4, 3 bit fields
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue for bit fields
};
bool parse_bitmap(const unsigned char* data, std::size_t size, BitmapLayout& out);

// An ICO file: the image that fits a want_width x want_height icon best: the
// smallest image at least that large, or else the largest one; between images
// of the same size the one with more bits per pixel. Each image is a DIB (with
// its AND mask) or a PNG; every image must be complete and valid, or the file
// is refused. Only a 32-bit DIB may lack its mask (its alpha channel decides
// what shows): the image then ends after its colour rows, and whoever hands
// it on appends a mask of its own, all shown (missing_mask zero bytes). A PNG is walked chunk by chunk (lengths, CRCs, IHDR, PLTE, IDAT,
// IEND) and its image data inflated to check that it holds exactly the rows
// its header promises.
struct IconChoice {
    std::size_t offset = 0, size = 0;  // the chosen image's bytes
    int32_t width = 0, height = 0;
    uint32_t missing_mask = 0;  // bytes of the AND mask a 32-bit DIB lacks
    uint16_t bit_count = 0;
    bool png = false;
};
bool choose_icon(const unsigned char* data, std::size_t size, int32_t want_width,
                 int32_t want_height, IconChoice& out);

// A WMF file, placeable (with the 22-byte header that gives its bounds and
// units per inch) or plain. Every record is checked: its function must be one
// of those known here, its parameters (point and polygon counts, strings,
// embedded DIBs) must lie inside the record, and object indices must name an
// object that exists in the header's object table; the end record must close
// the metafile. Its own size in pixels at 96 per inch: the
// placeable bounds / units per inch x 96; for a plain metafile the extent of
// its first SetWindowExt record, one logical unit per pixel (a plain metafile
// without one has no size and is refused).
struct MetafileLayout {
    bool placeable = false;
    std::size_t offset = 0;  // where the standard metafile (METAHEADER) starts
    std::size_t length = 0;  // its bytes
    int32_t width = 0, height = 0;
};
bool parse_wmf(const unsigned char* data, std::size_t size, MetafileLayout& out);

// An EMF file: its own size in pixels at 96 per inch, from the header's frame
// (in 0.01 mm): (right - left) x 96 / 2540, rounded. Every record is checked
// as for WMF: known type, its fixed part, counts and offsets (points, strings,
// embedded DIBs, region data) inside the record, handles inside the header's
// handle table; the last record is EMR_EOF.
bool parse_emf(const unsigned char* data, std::size_t size, int32_t& width, int32_t& height);

// A whole AVI file: true when it is a clip that the system's animation
// control is documented to play and every part of it is sound: a RIFF AVI
// form whose chunks all lie inside their lists, one header list with the main
// header and exactly one stream (video, uncompressed 1 to 32 bits per pixel or
// RLE8 (the stream's handler none, "DIB ", "RLE " or "mrle"), frame size
// within kMaxClipPixels and the file's pixel budget), one
// movi list holding the stream's frames (at least one; uncompressed frames
// exactly one picture's bytes, RLE8 frames runs that stay inside the picture),
// as many frames as the main header counts, and nothing else (no sound, no
// other stream's chunks, no chunks of unknown kinds; JUNK padding, an idx1
// index and an INFO list are allowed).
//
// What a player needs comes back with the check, so that the file is walked
// once: the frame's format, where the headers' bodies start (the main
// header's frame time, the stream's rate, the palette after the 40-byte
// frame header) and, to a ClipFrames given, each frame's place in turn.
struct ClipLayout {
    int32_t width = 0, height = 0;  // height negative: rows top-down
    uint16_t bit_count = 0;
    uint32_t compression = 0;  // 0 RGB, 1 RLE8
    uint32_t frames = 0;
    uint32_t palette_entries = 0;  // 0 beyond 8 bits per pixel
    // The bodies of "avih", "strh" and "strf", inside the data checked.
    const unsigned char *main_header = nullptr, *stream_header = nullptr,
                        *stream_format = nullptr;
};
// Frame by frame, in order: `add` gets `context`, the frame's bytes (inside
// the data checked) and their number; false (out of memory) fails the check.
// A plain function and its context, so that the check and the player may be
// built with and without run-time type information alike.
struct ClipFrames {
    bool (*add)(void* context, const unsigned char* frame, std::size_t size);
    void* context;
};
bool check_clip(const unsigned char* data, std::size_t size, ClipLayout& out,
                ClipFrames* frames = nullptr);

}  // namespace splash
