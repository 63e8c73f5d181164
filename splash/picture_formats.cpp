// What the four picture formats share: the pixel budget and the format a
// path names. Each format's check has a file of its own in formats/.
#include "picture_formats.h"

#include "formats/bytes.h"

namespace splash {

namespace {

using namespace formats;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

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

}  // namespace splash
