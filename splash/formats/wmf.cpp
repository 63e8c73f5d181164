// WMF files, placeable or plain: every record checked.
#include "formats/metafile.h"

namespace splash {

namespace {

using namespace formats;

// value x 96 / per_inch, rounded to the nearest pixel (16-bit values).
uint32_t to_pixels(int32_t value, uint32_t per_inch) {
    const uint32_t v = static_cast<uint32_t>(value < 0 ? -value : value);
    return (v * 96 + per_inch / 2) / per_inch;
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
            return objects.create_lowest();
        case kWmfPalette:
            return words >= 2 + 2 * param(1);
        case kWmfPatternBrush:
            if (param(0) != 5) return false;  // BS_DIBPATTERN only
            return packed_dib(p + 4, bytes - 4, budget) && objects.create_lowest();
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

}  // namespace splash
