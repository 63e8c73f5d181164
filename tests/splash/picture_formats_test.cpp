// The picture format checks: extensions, sizes, and refusal of damaged or
// oversized files before anything is decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "picture_formats.h"

namespace {

using splash::PictureFormat;
using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, std::size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void put32(Bytes& b, std::size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A BMP with a 40-byte header; pixels zero.
Bytes bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0,
          std::size_t pixel_bytes = SIZE_MAX, uint32_t palette = 0) {
    const uint32_t entries = palette != 0 ? palette : (bits <= 8 ? 1u << bits : 0);
    const std::size_t offset = 14 + 40 + entries * 4;
    const int64_t h = height < 0 ? -height : height;
    const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    if (pixel_bytes == SIZE_MAX) pixel_bytes = stride * static_cast<std::size_t>(h);
    Bytes b(offset + pixel_bytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, static_cast<uint32_t>(offset));
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 30, compression);
    put32(b, 46, palette);
    return b;
}

TEST(PictureFormats, ExtensionChoosesTheFormatWithoutRegardToCase) {
    struct Case {
        const char* path;
        PictureFormat format;
    } const cases[] = {
        {"a.bmp", PictureFormat::kBitmap}, {"A.BMP", PictureFormat::kBitmap},
        {"dir/x.Ico", PictureFormat::kIcon}, {"x.wmf", PictureFormat::kWmf},
        {"C:\\p\\x.EmF", PictureFormat::kEmf}, {"x.gif", PictureFormat::kNone},
        {"bmp", PictureFormat::kNone}, {"x.bmpx", PictureFormat::kNone},
        {"x.bm", PictureFormat::kNone}, {"dir.bmp/x", PictureFormat::kNone},
        {"x.", PictureFormat::kNone}, {"", PictureFormat::kNone},
    };
    for (const Case& c : cases) EXPECT_EQ(splash::picture_format_of(c.path), c.format) << c.path;
}

TEST(PictureFormats, BitmapsOfEveryDepthAndTheirDamage) {
    splash::BitmapLayout l;
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        const uint16_t bits = static_cast<uint16_t>(depth);
        Bytes b = bmp(5, 3, bits);
        ASSERT_TRUE(splash::parse_bitmap(b.data(), b.size(), l)) << bits;
        EXPECT_EQ(l.width, 5);
        EXPECT_EQ(l.height, 3);
        EXPECT_FALSE(l.top_down);
        b.pop_back();  // one pixel byte short
        EXPECT_FALSE(splash::parse_bitmap(b.data(), b.size(), l)) << bits;
    }
    Bytes top_down = bmp(4, -2, 24);
    ASSERT_TRUE(splash::parse_bitmap(top_down.data(), top_down.size(), l));
    EXPECT_TRUE(l.top_down);
    EXPECT_EQ(l.height, 2);

    const Bytes bad[] = {
        bmp(0, 3, 24),                 // no width
        bmp(3, 0, 24),                 // no height
        bmp(3, 3, 7),                  // no such depth
        bmp(3, 3, 24, 1),              // RLE8 needs 8 bits
        bmp(3, -3, 8, 1, 16),          // RLE top-down
        bmp(3, 3, 24, 4),              // JPEG inside
        bmp(3, 3, 8, 0, SIZE_MAX, 300),  // more colours than 8 bits hold
        bmp(20000, 20000, 24, 0, 16),  // over the pixel budget, no pixels behind it
        bmp(16385, 16384, 8, 1, 16),   // RLE: tiny data, too many pixels
    };
    for (const Bytes& b : bad) EXPECT_FALSE(splash::parse_bitmap(b.data(), b.size(), l));
    // Every truncation of a valid file is refused without reading past it.
    const Bytes good = bmp(3, 2, 8);
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(splash::parse_bitmap(cut.data(), cut.size(), l)) << n;
    }
}

// RLE data is walked whole: every run, literal and pen move inside the
// picture, the end code present; and the pixel budget follows the file's size.
TEST(PictureFormats, RleRunsStayInsideThePictureAndTheBudgetFollowsTheData) {
    auto rle8 = [](int32_t width, int32_t height, const Bytes& runs) {
        Bytes b = bmp(width, height, 8, 1, runs.size());
        std::copy(runs.begin(), runs.end(), b.end() - static_cast<std::ptrdiff_t>(runs.size()));
        return b;
    };
    splash::BitmapLayout l;
    struct Case {
        const char* what;
        Bytes runs;
        bool ok;
    } const cases[] = {
        {"runs, end of line, literal, move, end", {4, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 1, 0, 0, 1}, true},
        {"only the end code", {0, 1}, true},
        {"run past the right edge", {5, 1, 0, 1}, false},
        {"literal past the right edge", {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, false},
        {"pen moved below the picture", {0, 2, 0, 3, 0, 1}, false},
        {"run below the last row", {0, 0, 0, 0, 1, 1, 0, 1}, false},
        {"literal cut off", {0, 4, 1, 2}, false},
        {"no end code", {4, 1, 0, 0}, false},
        {"move cut off", {0, 2, 1}, false},
    };
    for (const Case& c : cases) {
        const Bytes b = rle8(4, 2, c.runs);
        EXPECT_EQ(splash::parse_bitmap(b.data(), b.size(), l), c.ok) << c.what;
    }
    // RLE4 literals count pixels, two to a byte.
    Bytes rle4 = bmp(4, 1, 4, 2, 6);
    const unsigned char runs4[] = {0, 4, 0x12, 0x34, 0, 1};
    std::copy(runs4, runs4 + 6, rle4.end() - 6);
    EXPECT_TRUE(splash::parse_bitmap(rle4.data(), rle4.size(), l));
    // A few bytes of RLE cannot claim 16000 x 16000 pixels; the same
    // picture is fine when the file is large enough to carry it honestly.
    EXPECT_FALSE(splash::parse_bitmap(rle8(16000, 16000, {0, 1}).data(),
                                      rle8(16000, 16000, {0, 1}).size(), l));
    EXPECT_TRUE(splash::parse_bitmap(rle8(2048, 2048, {0, 1}).data(),
                                     rle8(2048, 2048, {0, 1}).size(), l));
    EXPECT_EQ(splash::pixel_budget(0), 2048u * 2048u);
    EXPECT_EQ(splash::pixel_budget(1000), 2048u * 2048u + 1024000u);
    EXPECT_EQ(splash::pixel_budget(1ull << 30), splash::kMaxPicturePixels);
}

TEST(PictureFormats, BitmapHeaderVariantsMasksAndPixelOffset) {
    splash::BitmapLayout l;
    Bytes masks = bmp(4, 2, 16, 3, SIZE_MAX);
    // Bit fields after a 40-byte header: 5-6-5.
    Bytes with_masks(masks.begin(), masks.begin() + 54);
    for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) {
        with_masks.push_back(static_cast<unsigned char>(m));
        with_masks.push_back(static_cast<unsigned char>(m >> 8));
        with_masks.push_back(0);
        with_masks.push_back(0);
    }
    with_masks.insert(with_masks.end(), masks.begin() + 54, masks.end());
    put32(with_masks, 10, 66);
    EXPECT_TRUE(splash::parse_bitmap(with_masks.data(), with_masks.size(), l));
    Bytes gaps = with_masks;
    put32(gaps, 54, 0xF00F);  // not one run of bits
    Bytes overlap = with_masks;
    put32(overlap, 58, 0xF800);  // green over red
    Bytes wide = with_masks;
    put32(wide, 54, 0x1F0000);  // outside a 16-bit pixel
    Bytes os2 = bmp(4, 2, 24);
    put32(os2, 14, 64);  // a header size of no known variant
    Bytes in_palette = bmp(4, 2, 8);
    put32(in_palette, 10, 14 + 40 + 8);  // pixels inside the palette
    for (const Bytes* b : {&gaps, &overlap, &wide, &os2, &in_palette})
        EXPECT_FALSE(splash::parse_bitmap(b->data(), b->size(), l));
}

// An icon of square DIB images (side, bits per pixel), pixels zero; without
// `masks` each image stops after its colour rows.
Bytes ico(const std::vector<std::pair<int, uint16_t>>& images, bool masks = true) {
    Bytes b(6 + 16 * images.size(), 0);
    put16(b, 2, 1);
    put16(b, 4, static_cast<uint32_t>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int n = images[i].first;
        const uint16_t bits = images[i].second;
        const std::size_t stride = ((static_cast<std::size_t>(n) * bits + 31) / 32) * 4;
        const std::size_t mask = ((static_cast<std::size_t>(n) + 31) / 32) * 4;
        const std::size_t colors = bits <= 8 ? (1u << bits) : 0;
        const std::size_t bytes = 40 + colors * 4 + (stride + (masks ? mask : 0)) * n;
        const std::size_t at = b.size();
        b.resize(at + bytes, 0);
        const std::size_t e = 6 + 16 * i;
        b[e] = static_cast<unsigned char>(n);
        b[e + 1] = static_cast<unsigned char>(n);
        put16(b, e + 6, bits);
        put32(b, e + 8, static_cast<uint32_t>(bytes));
        put32(b, e + 12, static_cast<uint32_t>(at));
        put32(b, at, 40);
        put32(b, at + 4, static_cast<uint32_t>(n));
        put32(b, at + 8, static_cast<uint32_t>(2 * n));
        put16(b, at + 12, 1);
        put16(b, at + 14, bits);
    }
    return b;
}

TEST(PictureFormats, IconChoosesTheBestFittingImage) {
    struct Case {
        std::vector<std::pair<int, uint16_t>> images;
        int width;
        uint16_t bits;
    } const cases[] = {
        {{{16, 32}, {32, 32}}, 32, 32},           // exact size
        {{{48, 32}, {16, 32}, {64, 32}}, 48, 32}, // smallest at least 32
        {{{16, 32}, {24, 8}}, 24, 8},             // else the largest
        {{{32, 4}, {32, 32}, {32, 8}}, 32, 32},   // same size: more colours
    };
    for (const Case& c : cases) {
        const Bytes b = ico(c.images);
        splash::IconChoice choice;
        ASSERT_TRUE(splash::choose_icon(b.data(), b.size(), 32, 32, choice));
        EXPECT_EQ(choice.width, c.width);
        EXPECT_EQ(choice.height, c.width);
        EXPECT_EQ(choice.bit_count, c.bits);
    }
    // One damaged image, even one that would not be chosen, refuses the file.
    Bytes b = ico({{16, 32}, {32, 32}});
    b.resize(b.size() - 1);
    splash::IconChoice choice;
    EXPECT_FALSE(splash::choose_icon(b.data(), b.size(), 32, 32, choice));
    b.resize(30);
    EXPECT_FALSE(splash::choose_icon(b.data(), b.size(), 32, 32, choice));
}

// A 32-bit image may lack its AND mask (its alpha decides what shows): the
// choice ends after its colour rows and names the mask to add. Images of
// other depths without their mask, and 32-bit ones short of colour rows,
// are refused.
TEST(PictureFormats, IconImagesWithoutTheirMask) {
    splash::IconChoice c;
    const Bytes alone = ico({{32, 32}}, false);
    ASSERT_TRUE(splash::choose_icon(alone.data(), alone.size(), 32, 32, c));
    EXPECT_EQ(c.size, 40u + 32 * 32 * 4);
    EXPECT_EQ(c.missing_mask, 32u * 4);
    EXPECT_EQ(c.bit_count, 32);
    const Bytes beside = ico({{48, 32}, {16, 32}}, false);  // the best one still chosen
    ASSERT_TRUE(splash::choose_icon(beside.data(), beside.size(), 32, 32, c));
    EXPECT_EQ(c.width, 48);
    EXPECT_EQ(c.missing_mask, 48u * 8);
    const Bytes whole = ico({{32, 32}});
    ASSERT_TRUE(splash::choose_icon(whole.data(), whole.size(), 32, 32, c));
    EXPECT_EQ(c.missing_mask, 0u);

    for (const uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
        const Bytes b = ico({{32, bits}}, false);
        EXPECT_FALSE(splash::choose_icon(b.data(), b.size(), 32, 32, c)) << bits;
    }
    Bytes short_rows = alone;
    short_rows.resize(short_rows.size() - 1);
    put32(short_rows, 6 + 8, static_cast<uint32_t>(short_rows.size() - 22));
    EXPECT_FALSE(splash::choose_icon(short_rows.data(), short_rows.size(), 32, 32, c));
}

// A one-image icon holding a 4 x 4 grey PNG whose image data is one stored
// deflate block of `rows` rows; `tail` bytes are added after the zlib stream.
// With `split`, the stream's first `split` bytes are one IDAT chunk, then
// come an empty one and one with the rest.
Bytes png_icon(uint32_t rows, std::size_t tail = 0, uint32_t width = 4, std::size_t split = 0) {
    auto be32 = [](Bytes& b, uint32_t v) {
        for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto crc = [](const unsigned char* p, std::size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto chunk = [&](Bytes& b, const char* type, const Bytes& body) {
        be32(b, static_cast<uint32_t>(body.size()));
        const std::size_t at = b.size();
        b.insert(b.end(), type, type + 4);
        b.insert(b.end(), body.begin(), body.end());
        be32(b, crc(b.data() + at, body.size() + 4));
    };
    Bytes raw;
    for (uint32_t y = 0; y < rows; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), width, 0x80);
    }
    Bytes z = {0x78, 0x01, 0x01, static_cast<unsigned char>(raw.size()),
               static_cast<unsigned char>(raw.size() >> 8),
               static_cast<unsigned char>(~raw.size()), static_cast<unsigned char>(~raw.size() >> 8)};
    z.insert(z.end(), raw.begin(), raw.end());
    uint32_t a = 1, sum = 0;
    for (unsigned char v : raw) {
        a = (a + v) % 65521;
        sum = (sum + a) % 65521;
    }
    be32(z, sum << 16 | a);
    z.insert(z.end(), tail, 0);
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    be32(ihdr, width);
    be32(ihdr, 4);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey
    chunk(png, "IHDR", ihdr);
    if (split != 0) {
        chunk(png, "IDAT", Bytes(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(split)));
        chunk(png, "IDAT", {});
        z.erase(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(split));
    }
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    Bytes b(22, 0);
    put16(b, 2, 1);
    put16(b, 4, 1);
    put32(b, 6 + 8, static_cast<uint32_t>(png.size()));
    put32(b, 6 + 12, 22);
    b.insert(b.end(), png.begin(), png.end());
    return b;
}

// PNG images in icons are walked and inflated: only complete ones pass.
TEST(PictureFormats, IconPngImagesMustBeComplete) {
    splash::IconChoice c;
    const Bytes good = png_icon(4);
    ASSERT_TRUE(splash::choose_icon(good.data(), good.size(), 32, 32, c));
    EXPECT_TRUE(c.png);
    EXPECT_EQ(c.width, 4);
    Bytes bad_crc = good;
    bad_crc[22 + 8 + 8 + 13] ^= 1;  // IHDR's CRC
    Bytes bad_filter = good;
    bad_filter[22 + 33 + 8 + 7] = 9;  // the first row's filter type
    // The image data runs on from one IDAT chunk into the next.
    for (const std::size_t split : {1, 5, 9, 26}) {
        const Bytes b = png_icon(4, 0, 4, split);
        EXPECT_TRUE(splash::choose_icon(b.data(), b.size(), 32, 32, c)) << split;
    }
    const Bytes cases[] = {png_icon(3), png_icon(4, 3), png_icon(5), bad_crc, bad_filter,
                           png_icon(0, 0, 60000), png_icon(4, 1, 4, 9), png_icon(3, 0, 4, 9)};
    for (const Bytes& b : cases) EXPECT_FALSE(splash::choose_icon(b.data(), b.size(), 32, 32, c));
}

// A standard metafile: header, the given records, the end record.
Bytes wmf(const std::vector<std::vector<uint16_t>>& records, bool placeable, int right = 1440,
          int bottom = 720, int inch = 1440) {
    std::vector<uint16_t> words;
    if (placeable) {
        words = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<uint16_t>(right),
                 static_cast<uint16_t>(bottom), static_cast<uint16_t>(inch), 0, 0, 0};
    }
    const std::size_t head = words.size();
    words.insert(words.end(), {1, 9, 0x300, 0, 0, 0, 0, 0, 0});
    for (const auto& r : records) {
        const uint32_t size = static_cast<uint32_t>(r.size() + 2);
        words.push_back(static_cast<uint16_t>(size));
        words.push_back(static_cast<uint16_t>(size >> 16));
        words.insert(words.end(), r.begin(), r.end());
    }
    words.insert(words.end(), {3, 0, 0});
    words[head + 3] = static_cast<uint16_t>(words.size() - head);
    uint16_t largest = 3;
    for (const auto& r : records) largest = std::max(largest, static_cast<uint16_t>(r.size() + 2));
    words[head + 6] = largest;
    Bytes b;
    for (uint16_t w : words) {
        b.push_back(static_cast<unsigned char>(w));
        b.push_back(static_cast<unsigned char>(w >> 8));
    }
    return b;
}

TEST(PictureFormats, MetafileSizes) {
    splash::MetafileLayout m;
    Bytes placeable = wmf({{0x0103, 8}}, true);
    ASSERT_TRUE(splash::parse_wmf(placeable.data(), placeable.size(), m));
    EXPECT_TRUE(m.placeable);
    EXPECT_EQ(m.width, 96);
    EXPECT_EQ(m.height, 48);
    // Plain: the first SetWindowExt (y, x) gives the size.
    Bytes plain = wmf({{0x020C, 40, 80}, {0x020C, 1, 1}}, false);
    ASSERT_TRUE(splash::parse_wmf(plain.data(), plain.size(), m));
    EXPECT_FALSE(m.placeable);
    EXPECT_EQ(m.width, 80);
    EXPECT_EQ(m.height, 40);

    Bytes no_extent = wmf({{0x0103, 8}}, false);
    Bytes no_inch = wmf({}, true, 1440, 720, 0);
    Bytes broken = wmf({{0x020C, 40, 80}}, false);
    put32(broken, 18, 9999);  // a record longer than the metafile
    Bytes huge = wmf({{0x020C, 32000, 32000}}, true, 32000, 32000, 1);
    for (const Bytes* b : {&no_extent, &no_inch, &broken, &huge}) {
        EXPECT_FALSE(splash::parse_wmf(b->data(), b->size(), m));
    }
}

// Every WMF record: known function, parameters inside the record, object
// indices naming live objects of the header's table.
TEST(PictureFormats, MetafileRecordsCountsAndObjects) {
    splash::MetafileLayout m;
    struct Case {
        const char* what;
        std::vector<std::vector<uint16_t>> records;
        bool ok;
    } const cases[] = {
        {"polyline of two points", {{0x0325, 2, 0, 0, 40, 20}}, true},
        {"polygon counting more points than it holds", {{0x0324, 900, 0, 0, 1, 1}}, false},
        {"polypolygon counts past the record", {{0x0538, 2, 3, 500, 0, 0, 1, 1, 2, 2}}, false},
        {"text longer than its record", {{0x0521, 400, 0x4141, 0, 0}}, false},
        {"brush created, selected, deleted", {{0x02FC, 0, 0, 0, 0}, {0x012D, 0}, {0x01F0, 0}}, true},
        {"select of an empty slot", {{0x012D, 1}}, false},
        {"delete of a deleted object", {{0x02FC, 0, 0, 0, 0}, {0x01F0, 0}, {0x01F0, 0}}, false},
        {"more objects than the table holds",
         {{0x02FC, 0, 0, 0, 0}, {0x02FC, 0, 0, 0, 0}, {0x02FC, 0, 0, 0, 0}}, false},
        {"a region record", {{0x06FF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, false},
        {"an unknown record", {{0x0999, 1}}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint16_t>> records = {{0x020C, 40, 80}};
        records.insert(records.end(), c.records.begin(), c.records.end());
        Bytes b = wmf(records, false);
        put16(b, 10, 2);  // two object slots
        EXPECT_EQ(splash::parse_wmf(b.data(), b.size(), m), c.ok) << c.what;
    }
    Bytes small_max = wmf({{0x020C, 40, 80}}, false);
    put32(small_max, 12, 3);  // its largest record claimed smaller than one it holds
    Bytes huge_max = wmf({{0x020C, 40, 80}}, false);
    put32(huge_max, 12, 0x7FFFFFFF);  // larger than the metafile
    Bytes after_end = wmf({{0x020C, 40, 80}}, false);
    after_end.insert(after_end.end(), {3, 0, 0, 0, 0, 0});  // records after the end one
    put32(after_end, 6, static_cast<uint32_t>(after_end.size() / 2));
    for (const Bytes* b : {&small_max, &huge_max, &after_end})
        EXPECT_FALSE(splash::parse_wmf(b->data(), b->size(), m));
}

Bytes emf(int32_t right, int32_t bottom) {
    Bytes b(88 + 20, 0);
    put32(b, 0, 1);
    put32(b, 4, 88);
    put32(b, 32, static_cast<uint32_t>(right));
    put32(b, 36, static_cast<uint32_t>(bottom));
    put32(b, 40, 0x464D4520u);
    put32(b, 48, static_cast<uint32_t>(b.size()));
    put32(b, 52, 2);   // records: the header and EOF
    put16(b, 56, 1);   // handles: only the metafile's own
    for (std::size_t at : {72, 76, 80, 84}) put32(b, at, 100);  // reference device
    put32(b, 88, 14);  // EMR_EOF
    put32(b, 92, 20);
    return b;
}

TEST(PictureFormats, EnhancedMetafileSizeFromItsFrame) {
    int32_t w = 0, h = 0;
    Bytes good = emf(2540, 1270);
    ASSERT_TRUE(splash::parse_emf(good.data(), good.size(), w, h));
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 48);
    Bytes empty = emf(0, 1270);
    Bytes huge = emf(2000000000, 2000000000);
    Bytes no_eof = emf(2540, 1270);
    put32(no_eof, 88, 10);
    Bytes cut = emf(2540, 1270);
    cut.resize(100);
    for (const Bytes* b : {&empty, &huge, &no_eof, &cut}) {
        EXPECT_FALSE(splash::parse_emf(b->data(), b->size(), w, h));
    }
}

// Every EMF record before EOF: known type, counts and offsets inside the
// record, handles inside the header's table.
TEST(PictureFormats, EnhancedMetafileRecordsCountsAndHandles) {
    auto with = [](const std::vector<uint32_t>& record) {
        Bytes b = emf(2540, 1270);
        Bytes r;
        for (uint32_t v : record) {
            for (int i = 0; i < 4; ++i) r.push_back(static_cast<unsigned char>(v >> (8 * i)));
        }
        put32(r, 4, static_cast<uint32_t>(r.size()));
        b.insert(b.begin() + 88, r.begin(), r.end());
        put32(b, 48, static_cast<uint32_t>(b.size()));
        put32(b, 52, 3);
        put16(b, 56, 2);  // one handle besides the metafile's own
        return b;
    };
    int32_t w = 0, h = 0;
    struct Case {
        const char* what;
        std::vector<uint32_t> record;
        bool ok;
    } const cases[] = {
        {"polygon16 of three points", {86, 0, 0, 0, 10, 10, 3, 0, 5, 9}, true},
        {"polygon counting more points than it holds", {3, 0, 0, 0, 10, 10, 1000, 0, 0}, false},
        {"polypolygon whose counts do not add up", {8, 0, 0, 0, 9, 9, 1, 5, 2, 0, 0, 0, 0}, false},
        {"brush in handle 1", {39, 0, 1, 0, 0, 0}, true},
        {"brush past the handle table", {39, 0, 2, 0, 0, 0}, false},
        {"select of a stock pen", {37, 0, 0x80000007u}, true},
        {"select of no stock object", {37, 0, 0x80000099u}, false},
        {"select of an empty handle", {37, 0, 1}, false},
        {"comment longer than its record", {70, 0, 5000}, false},
        {"text whose string lies past the record",
         {84, 0, 0, 0, 9, 9, 1, 0, 0, 0, 0, 4, 9000, 0, 0, 0, 0, 0, 0}, false},
        {"an unknown record", {200, 0, 1}, false},
    };
    for (const Case& c : cases) {
        const Bytes b = with(c.record);
        EXPECT_EQ(splash::parse_emf(b.data(), b.size(), w, h), c.ok) << c.what;
    }
    Bytes inside_out = emf(2540, 1270);
    put32(inside_out, 24, 5000);  // left of the frame right of its right edge
    Bytes miscounted = emf(2540, 1270);
    put32(miscounted, 52, 7);
    for (const Bytes* b : {&inside_out, &miscounted})
        EXPECT_FALSE(splash::parse_emf(b->data(), b->size(), w, h));
}

}  // namespace
