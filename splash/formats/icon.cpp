// ICO files: every image checked, the one that fits best chosen.
#include "formats/dib.h"
#include "formats/png.h"

namespace splash {

using namespace formats;

// Returns false and leaves `out` untouched if any one image fails its check, so a single bad entry
// refuses the whole file.
bool choose_icon(const unsigned char* data, std::size_t size, int32_t want_width,
                 int32_t want_height, IconChoice& out) {
    if (data == nullptr || size < 6 || size > kMaxFileBytes || u16(data) != 0 ||
        u16(data + 2) != 1) {
        return false;
    }
    const std::size_t count = u16(data + 4);
    // The header takes 6 bytes and each directory entry 16, and all entries must fit. With at most
    // 65535 entries the sum cannot overflow.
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
        // A PNG image is walked in full (chunks, CRCs, inflated rows) and counts as 32 bits, so it
        // wins ties on depth against paletted images.
        if (bytes >= 8 && png_signature(img)) {
            uint32_t w = 0, hgt = 0;
            if (!png_complete(img, bytes, budget, w, hgt)) return false;
            c.png = true;
            c.width = static_cast<int32_t>(w);
            c.height = static_cast<int32_t>(hgt);
            c.bit_count = 32;
        } else {
            // Only a 40-byte info header is accepted, with one plane and no compression.
            if (bytes < 40 || u32(img) != 40) return false;
            const int32_t w = i32(img + 4), h2 = i32(img + 8);
            const uint32_t bits = u16(img + 14);
            if (u16(img + 12) != 1 || u32(img + 16) != 0) return false;
            if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
            // The height counts the colour rows and the mask rows, so it must be even. A negative
            // width, cast to unsigned, fails the budget test.
            if (h2 <= 0 || h2 % 2 != 0 ||
                !within_budget(static_cast<uint32_t>(w), static_cast<uint32_t>(h2 / 2), budget)) {
                return false;
            }
            const uint32_t h = static_cast<uint32_t>(h2 / 2);
            uint32_t colors = u32(img + 32);
            // Paletted depths allow at most 2^bits entries, and 0 means all of them. Deeper images
            // may have no palette.
            if (bits <= 8) {
                if (colors > (1u << bits)) return false;
                if (colors == 0) colors = 1u << bits;
            } else if (colors != 0) {
                return false;
            }
            const uint32_t uw = static_cast<uint32_t>(w);
            // For example, a 16x16 image at 4 bits has 16 entries and an 8-byte stride: 40 + 64 +
            // 128 = 232 bytes of colour, plus a 4-byte-stride mask of 64 bytes.
            const uint32_t colour = 40 + colors * 4 + dib_stride(uw, bits) * h;
            const uint32_t mask = dib_stride(uw, 1) * h;
            if (colour + mask > bytes) {
                // A 32-bit image may stop after its colour rows (a common
                // favicon kind): its alpha channel decides what shows.
                if (bits != 32 || colour > bytes) return false;
                c.size = colour;
                c.missing_mask = mask;
            }
            c.width = static_cast<int32_t>(w);
            c.height = static_cast<int32_t>(h);
            c.bit_count = static_cast<uint16_t>(bits);
        }
        if (i == 0) {
            best = c;
            continue;
        }
        // Wanting 32x32 from 16x16 and 48x48, the 48x48 image wins because it covers the wanted
        // size. Among covering images the smaller area wins, among the rest the larger area, then
        // the deeper image.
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

}  // namespace splash
