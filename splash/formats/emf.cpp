// EMF files: the header and every record checked.
#include "formats/metafile.h"

namespace splash {

namespace {

using namespace formats;

// An EMF frame side of `value` 0.01 mm in pixels; beyond 2^22 (over 150,000
// pixels) only "too large" matters.
uint32_t frame_pixels(uint32_t value) {
    return value >= (1u << 22) ? (1u << 20) : (value * 96 + 1270) / 2540;
}

// The handle table: handle h is the table's slot h - 1 (0, the metafile
// itself, is none).
struct EmfHandles {
    explicit EmfHandles(uint32_t count) : slots(count) {}
    ObjectTable slots;
    bool is_live(uint32_t ih) const { return slots.live(ih - 1); }
    bool create(uint32_t ih) { return slots.create(ih - 1); }
    bool remove(uint32_t ih) { return slots.remove(ih - 1); }
    bool usable(uint32_t ih) const {
        if (ih & 0x80000000u) return (ih & 0x7FFFFFFFu) <= 0x13;  // a stock object
        return is_live(ih);
    }
};

// A DIB a record of `size` bytes at `r` carries: its offsets and sizes of the
// header and of the pixels are the four fields at `field`.
bool emf_dib(const unsigned char* r, uint32_t size, uint32_t field, uint32_t budget) {
    const uint32_t off_bmi = u32(r + field), cb_bmi = u32(r + field + 4);
    const uint32_t off_bits = u32(r + field + 8), cb_bits = u32(r + field + 12);
    if (off_bmi > size || cb_bmi > size - off_bmi || off_bits > size || cb_bits > size - off_bits)
        return false;
    return dib_inside(r + off_bmi, cb_bmi, r + off_bits, cb_bits, budget);
}

// What an EMF record holds beyond its fixed part.
enum EmfKind : uint8_t {
    kEmfBad,          // not accepted
    kEmfFixed,        // nothing
    kEmfPoly,         // bounds, count, points (32-bit below type 85, else 16-bit)
    kEmfPolyPoly,     // bounds, polygons, points, counts, points
    kEmfPolyDraw,     // bounds, count, points, their types
    kEmfEof,          // palette entries inside the record
    kEmfSelect,       // a usable handle at 8
    kEmfSelectPalette,  // the stock palette or a live handle at 8
    kEmfDelete,       // a live handle at 8, which it ends
    kEmfCreate,       // makes the handle at 8
    kEmfCreatePalette,  // ih, version, count, entries
    kEmfSetPalette,   // ih, start, count, entries
    kEmfLive,         // a live handle at 8
    kEmfComment,      // byte count, data
    kEmfRegion,       // bounds, cbRgnData, [ihBrush, [width, height]], data
    kEmfClipRegion,   // cbRgnData, mode, data (none: the default region)
    kEmfBlt,          // a source DIB at 84, none for BitBlt
    kEmfSetDib,       // a DIB at 48
    kEmfPatternBrush,  // ih, a DIB at 16
    kEmfExtPen,       // ih, DIB offsets, LOGPENEX with style entries
    kEmfText,         // ExtTextOutA, ExtTextOutW
    kEmfGradient,     // vertices, then rectangles or triangles
};
struct EmfRule {
    uint8_t type, min, kind;  // min: the record's bytes at least
};
constexpr EmfRule kEmfRules[] = {
    {2, 28, kEmfPoly}, {3, 28, kEmfPoly}, {4, 28, kEmfPoly}, {5, 28, kEmfPoly},
    {6, 28, kEmfPoly}, {85, 28, kEmfPoly}, {86, 28, kEmfPoly}, {87, 28, kEmfPoly},
    {88, 28, kEmfPoly}, {89, 28, kEmfPoly},
    // PolyPolyline, PolyPolygon (32 and 16)
    {7, 32, kEmfPolyPoly}, {8, 32, kEmfPolyPoly}, {90, 32, kEmfPolyPoly}, {91, 32, kEmfPolyPoly},
    {56, 28, kEmfPolyDraw}, {92, 28, kEmfPolyDraw},  // PolyDraw, PolyDraw16
    {9, 16, kEmfFixed}, {10, 16, kEmfFixed}, {11, 16, kEmfFixed}, {12, 16, kEmfFixed},
    {13, 16, kEmfFixed}, {27, 16, kEmfFixed}, {54, 16, kEmfFixed}, {26, 16, kEmfFixed},
    {120, 16, kEmfFixed},
    {14, 20, kEmfEof},
    {15, 20, kEmfFixed},  // SetPixelV
    {16, 12, kEmfFixed}, {17, 12, kEmfFixed}, {18, 12, kEmfFixed}, {19, 12, kEmfFixed},
    {20, 12, kEmfFixed}, {21, 12, kEmfFixed}, {22, 12, kEmfFixed}, {24, 12, kEmfFixed},
    {25, 12, kEmfFixed}, {34, 12, kEmfFixed}, {57, 12, kEmfFixed}, {58, 12, kEmfFixed},
    {67, 12, kEmfFixed}, {98, 12, kEmfFixed}, {115, 12, kEmfFixed},
    {23, 32, kEmfFixed},  // SetColorAdjustment
    {28, 8, kEmfFixed}, {33, 8, kEmfFixed}, {52, 8, kEmfFixed}, {59, 8, kEmfFixed},
    {60, 8, kEmfFixed}, {61, 8, kEmfFixed}, {65, 8, kEmfFixed}, {66, 8, kEmfFixed},
    {68, 8, kEmfFixed},
    {29, 24, kEmfFixed}, {30, 24, kEmfFixed}, {31, 24, kEmfFixed}, {32, 24, kEmfFixed},
    {42, 24, kEmfFixed}, {43, 24, kEmfFixed}, {53, 24, kEmfFixed}, {62, 24, kEmfFixed},
    {63, 24, kEmfFixed}, {64, 24, kEmfFixed},
    {35, 32, kEmfFixed},  // SetWorldTransform
    {36, 36, kEmfFixed},  // ModifyWorldTransform
    {41, 28, kEmfFixed},  // AngleArc
    {44, 32, kEmfFixed},  // RoundRect
    {45, 40, kEmfFixed}, {46, 40, kEmfFixed}, {47, 40, kEmfFixed}, {55, 40, kEmfFixed},  // Arc, Chord, Pie, ArcTo
    {37, 12, kEmfSelect},
    {48, 12, kEmfSelectPalette},
    {40, 12, kEmfDelete},
    {38, 28, kEmfCreate},   // CreatePen
    {39, 24, kEmfCreate},   // CreateBrushIndirect
    {82, 104, kEmfCreate},  // ExtCreateFontIndirectW
    {49, 16, kEmfCreatePalette},
    {50, 20, kEmfSetPalette},
    {51, 16, kEmfLive},     // ResizePalette
    {70, 12, kEmfComment},  // GdiComment
    {71, 32, kEmfRegion},   // FillRgn: bounds, cbRgnData, ihBrush, data
    {72, 40, kEmfRegion},   // FrameRgn: bounds, cbRgnData, ihBrush, width, height, data
    {73, 28, kEmfRegion}, {74, 28, kEmfRegion},  // InvertRgn, PaintRgn
    {75, 16, kEmfClipRegion},  // ExtSelectClipRgn
    // BitBlt, StretchBlt, AlphaBlend, TransparentBlt
    {76, 100, kEmfBlt}, {77, 108, kEmfBlt}, {114, 108, kEmfBlt}, {116, 108, kEmfBlt},
    {80, 76, kEmfSetDib}, {81, 80, kEmfSetDib},  // SetDIBitsToDevice, StretchDIBits
    {93, 32, kEmfPatternBrush}, {94, 32, kEmfPatternBrush},  // CreateMonoBrush, CreateDIBPatternBrushPt
    {95, 52, kEmfExtPen},
    {83, 76, kEmfText}, {84, 76, kEmfText},
    {118, 36, kEmfGradient},
    {100, 12, kEmfFixed}, {101, 12, kEmfFixed},  // SetColorSpace, DeleteColorSpace
};
// The rules by record type: each type names one of the distinct pairs of
// least size and kind (pair 0: not accepted). The header again, MaskBlt,
// PlgBlt, poly text, colour spaces, OpenGL, escapes, ICM profiles and
// anything unknown stay at pair 0.
constexpr uint32_t kEmfTypes = 121, kEmfPairs = 40;
struct EmfTable {
    uint8_t pair[kEmfTypes], min[kEmfPairs], kind[kEmfPairs];
    uint32_t pairs;
};
constexpr EmfTable emf_table() {
    EmfTable t{};
    t.pairs = 1;
    for (const EmfRule& r : kEmfRules) {
        uint32_t k = 1;
        while (k < t.pairs && (t.min[k] != r.min || t.kind[k] != r.kind)) ++k;
        if (k == t.pairs) {
            t.min[k] = r.min;
            t.kind[k] = r.kind;
            ++t.pairs;
        }
        t.pair[r.type] = static_cast<uint8_t>(k);
    }
    return t;
}
constexpr EmfTable kEmfTable = emf_table();
static_assert(kEmfTable.pairs <= kEmfPairs);

// Region data: a RGNDATAHEADER and its rectangles, `cb` bytes of the `room`
// at `p`.
bool emf_region(const unsigned char* p, uint32_t room, uint32_t cb) {
    if (cb > room || cb < 32 || u32(p) != 32 || u32(p + 4) != 1) return false;
    return u32(p + 8) <= (cb - 32) / 16;
}

bool emf_record_ok(uint32_t type, const unsigned char* r, uint32_t size, EmfHandles& handles,
                   uint32_t budget) {
    if (type >= kEmfTypes) return false;
    const uint32_t pair = kEmfTable.pair[type], min = kEmfTable.min[pair];
    if (size < min) return false;
    auto at = [&](uint32_t offset) FIELD_LAMBDA { return u32(r + offset); };
    // The handle most records name (not read before the size is known).
    auto ih = [&]() FIELD_LAMBDA { return at(8); };
    switch (kEmfTable.kind[pair]) {
        case kEmfFixed:
            return true;
        case kEmfPoly:
            return at(24) >= 1 && at(24) <= (size - 28) / (type < 85 ? 8 : 4);
        case kEmfPolyPoly: {
            const uint32_t polygons = at(24), points = at(28);
            if (polygons == 0 || polygons > (size - 32) / 4) return false;
            uint32_t sum = 0;
            for (uint32_t i = 0; i < polygons; ++i) {
                const uint32_t count = at(32 + 4 * i);
                if (count > points - sum) return false;  // more than the total
                sum += count;
            }
            return sum == points && points <= (size - 32 - 4 * polygons) / (type <= 8 ? 8 : 4);
        }
        case kEmfPolyDraw:
            return at(24) <= (size - 28) / (type == 56 ? 9 : 5);
        case kEmfEof: {
            const uint32_t entries = ih(), offset = at(12);
            return entries == 0 || (offset <= size && entries <= (size - offset) / 4);
        }
        case kEmfSelect:
            return handles.usable(ih());
        case kEmfSelectPalette:
            return ih() == 0x8000000Fu || handles.is_live(ih());
        case kEmfDelete:
            return handles.remove(ih());
        case kEmfCreatePalette:
            if (u16(r + 14) > (size - 16) / 4) return false;
            return handles.create(ih());
        case kEmfSetPalette:
            if (at(16) > (size - 20) / 4) return false;
            [[fallthrough]];
        case kEmfLive:
            return handles.is_live(ih());
        case kEmfComment:
            return ih() <= size - 12;
        case kEmfRegion:
            if (type < 73 && !handles.usable(at(28))) return false;
            return emf_region(r + min, size - min, at(24));
        case kEmfClipRegion:
            return (ih() == 0 && at(12) == 5 /*RGN_COPY*/) || emf_region(r + 16, size - 16, ih());
        case kEmfBlt:
            if ((at(84) | at(88) | at(92) | at(96)) == 0) return type == 76;
            return emf_dib(r, size, 84, budget);
        case kEmfSetDib:
            return emf_dib(r, size, 48, budget);
        case kEmfPatternBrush:
            return emf_dib(r, size, 16, budget) && handles.create(ih());
        case kEmfExtPen:
            if (at(48) > (size - 52) / 4) return false;
            if ((at(12) | at(16)) != 0 && !emf_dib(r, size, 12, budget)) return false;
            [[fallthrough]];
        case kEmfCreate:
            return handles.create(ih());
        case kEmfText: {
            const uint32_t chars = at(44), off_string = at(48), off_dx = at(72);
            if (chars == 0) return true;
            if (off_string < 76 || off_string > size ||
                chars > (size - off_string) / (type == 84 ? 2 : 1))
                return false;
            const uint32_t dx = (at(52) & 0x2000) ? 8 : 4;  // ETO_PDY: x and y
            return off_dx >= 76 && off_dx <= size && chars <= (size - off_dx) / dx;
        }
        case kEmfGradient: {
            const uint32_t vertices = at(24), shapes = at(28), mode = at(32);
            if (mode > 2) return false;
            const uint32_t corners = mode == 2 ? 3 : 2;
            if (vertices > (size - 36) / 16) return false;
            if (shapes > (size - 36 - vertices * 16) / (corners * 4)) return false;
            const unsigned char* s = r + 36 + vertices * 16;
            for (uint32_t i = 0; i < shapes * corners; ++i)
                if (u32(s + 4 * i) >= vertices) return false;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool parse_emf(const unsigned char* data, std::size_t size, int32_t& width, int32_t& height) {
    if (data == nullptr || size < 88 || size > kMaxFileBytes) return false;
    if (u32(data) != 1 || u32(data + 40) != 0x464D4520u) return false;  // EMR_HEADER, " EMF"
    const uint32_t header = u32(data + 4);
    const uint32_t bytes = u32(data + 48);
    if (header < 88 || header > bytes || bytes > size || header % 4 != 0 || bytes % 4 != 0)
        return false;
    const uint32_t description = u32(data + 60), description_at = u32(data + 64);
    if (description_at > bytes || (description != 0 && (description_at < 88 ||
                                                         description > (bytes - description_at) / 2)))
        return false;
    // The reference device, in pixels and in millimetres.
    for (int i = 0; i < 4; ++i) {
        if (i32(data + 72 + 4 * i) <= 0) return false;
    }
    // The frame runs from its top-left to its bottom-right corner.
    const int32_t left = i32(data + 24), top = i32(data + 28);
    const int32_t right = i32(data + 32), bottom = i32(data + 36);
    if (right <= left || bottom <= top) return false;
    if (header >= 100) {  // pixel format and OpenGL
        const uint32_t cb = u32(data + 88), off = u32(data + 92);
        if (cb != 0 && (off > bytes || cb > bytes - off)) return false;
        if (u32(data + 96) != 0) return false;
    }
    const uint32_t handle_count = u16(data + 56);  // the metafile's own handle 0 too
    if (handle_count == 0) return false;
    EmfHandles handles{handle_count - 1};
    const uint32_t budget = budget_of(size);
    // Every record inside the file and valid; the last one is EMR_EOF.
    uint32_t at = header;
    uint32_t records = 1;
    for (;;) {
        if (bytes - at < 8) return false;
        const uint32_t type = u32(data + at);
        const uint32_t length = u32(data + at + 4);
        if (length < 8 || length % 4 != 0 || length > bytes - at) return false;
        if (!emf_record_ok(type, data + at, length, handles, budget)) return false;
        at += length;
        ++records;
        if (type == 14) break;
    }
    if (at != bytes || records != u32(data + 52)) return false;
    // The frame's sides in 0.01 mm; beyond 2^22 (over 150,000 pixels) they
    // are far too large anyway.
    const uint32_t w = frame_pixels(static_cast<uint32_t>(right) - static_cast<uint32_t>(left));
    const uint32_t h = frame_pixels(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top));
    if (!within_budget(w, h, budget)) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

}  // namespace splash
