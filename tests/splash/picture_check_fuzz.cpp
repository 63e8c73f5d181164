// The shared picture and clip check, one format per target (CHECK_FORMAT:
// 0 BMP, 1 ICO, 2 WMF, 3 EMF, 4 AVI): arbitrary bytes as a whole file. What
// passes must describe a picture that lies inside the bytes and within the
// pixel budget of a file of that size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture_formats.h"

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

bool within(int64_t w, int64_t h, std::size_t size, uint64_t limit) {
    return w > 0 && h > 0 && w <= splash::kMaxPictureSide && h <= splash::kMaxPictureSide &&
           uint64_t(w) * uint64_t(h) <= splash::pixel_budget(size) &&
           uint64_t(w) * uint64_t(h) <= limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // An exact-size heap copy, so that any read past the end is caught.
    std::vector<unsigned char> copy(data, data + size);
    const unsigned char* p = copy.empty() ? nullptr : copy.data();
#if CHECK_FORMAT == 0
    splash::BitmapLayout b;
    if (splash::parse_bitmap(p, size, b)) {
        require(b.bits_offset + b.bits_size <= size);
        require(b.palette_offset + b.palette_entries * (b.core_header ? 3 : 4) <= b.bits_offset);
        require(within(b.width, b.height, size, splash::kMaxPicturePixels));
    }
#elif CHECK_FORMAT == 1
    splash::IconChoice c;
    if (splash::choose_icon(p, size, 32, 32, c)) {
        require(c.offset + c.size <= size);
        require(within(c.width, c.height, size, splash::kMaxPicturePixels));
    }
#elif CHECK_FORMAT == 2
    splash::MetafileLayout m;
    if (splash::parse_wmf(p, size, m)) {
        require(m.offset + m.length <= size);
        require(within(m.width, m.height, size, splash::kMaxPicturePixels));
    }
#elif CHECK_FORMAT == 3
    int32_t w = 0, h = 0;
    if (splash::parse_emf(p, size, w, h)) require(within(w, h, size, splash::kMaxPicturePixels));
#else
    splash::ClipLayout clip;
    if (splash::check_clip(p, size, clip)) {
        require(clip.frames > 0);
        require(clip.compression == 0 || clip.compression == 1);
        require(within(clip.width, clip.height < 0 ? -int64_t(clip.height) : clip.height, size,
                       splash::kMaxClipPixels));
    }
#endif
    return 0;
}
