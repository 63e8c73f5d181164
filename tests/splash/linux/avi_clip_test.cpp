// The Linux clip reader against the generated clips and against clips that
// the animation control would refuse.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "avi_clip.h"
#include "avi_test_util.h"

namespace {

using avi_test::fixture;
using avi_test::make_avi;
using avi_test::read_file;
using splash::AviClip;

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kBlock[4] = {0xFF0000, 0x0000FF, 0xFFFF00, 0x00FF00};
constexpr uint32_t kDots[3] = {0x000000, 0xFFFFFF, 0x808080};

struct ClipCase {
    const char* file;
    int width, height;
};

class FixtureClips : public ::testing::TestWithParam<ClipCase> {};

// Every fixture clip: size, timing, the teal key, and per frame the block
// colour, the shifting dots and the transparent background.
TEST_P(FixtureClips, DecodeToTheDescribedFrames) {
    const ClipCase c = GetParam();
    AviClip clip;
    ASSERT_TRUE(clip.open_file(fixture(c.file).c_str()));
    EXPECT_EQ(clip.width(), c.width);
    EXPECT_EQ(clip.height(), c.height);
    EXPECT_EQ(clip.frame_count(), 4u);
    EXPECT_EQ(clip.frame_interval_us(), 100000u);
    EXPECT_EQ(clip.key_color(), 0x008080u);
    const int w = c.width, h = c.height;
    // Twice round, as the window loops, and once backwards.
    for (uint32_t f : {0u, 1u, 2u, 3u, 0u, 1u, 2u, 3u, 2u, 0u}) {
        SCOPED_TRACE(f);
        const uint32_t* px = clip.frame(f);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(px[0], 0u);                                   // key: transparent
        EXPECT_EQ(px[std::size_t(h - 1) * w + (w - 1)], 0u);
        EXPECT_EQ(px[std::size_t(h / 2) * w + w / 2], kOpaque | kBlock[f]);
        EXPECT_EQ(px[std::size_t(h / 4) * w + w / 4], kOpaque | kBlock[f]);
        EXPECT_EQ(px[std::size_t(h / 4 - 1) * w + w / 4], 0u);  // just above the block
        for (int x = 2; x < w - 2; ++x)
            ASSERT_EQ(px[std::size_t(h - 4) * w + x], kOpaque | kDots[(x + f) % 3]) << x;
    }
    EXPECT_EQ(clip.frame(4), nullptr);
}

INSTANTIATE_TEST_SUITE_P(All, FixtureClips,
                         ::testing::Values(ClipCase{"clip8_64x48.avi", 64, 48},
                                           ClipCase{"clip24_61x45.avi", 61, 45},
                                           ClipCase{"clip_rle8_61x45.avi", 61, 45},
                                           ClipCase{"clip_rle8_delta_61x45.avi", 61, 45}),
                         [](const ::testing::TestParamInfo<ClipCase>& param) {
                             std::string name = param.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(AviClip, RefusesWhatTheAnimationControlRefuses) {
    AviClip clip;
    EXPECT_FALSE(clip.open_file(fixture("not_a_clip.avi").c_str()));
    EXPECT_FALSE(clip.open_file(fixture("clip_sound_64x48.avi").c_str()));  // sound
    EXPECT_FALSE(clip.open_file(fixture("missing.avi").c_str()));
    EXPECT_FALSE(clip.is_open());

    const std::vector<uint32_t> palette(256, 0x123456);
    const std::vector<uint8_t> frame(8 * 4, 1);
    ASSERT_TRUE(clip.open(make_avi(8, 4, 0, palette, {frame})));
    std::vector<uint8_t> long_frame = frame;
    long_frame.push_back(1);
    struct Bad {
        const char* what;
        std::vector<uint8_t> data;
    };
    const Bad bad[] = {
        {"other codec", make_avi(8, 4, 0x47504A4D /*MJPG*/, palette, {frame})},
        {"RLE8 at 4 bits", make_avi(8, 4, 1, palette, {frame}, 4)},
        {"RLE4", make_avi(8, 4, 2, palette, {frame}, 4)},
        {"short frame", make_avi(8, 4, 0, palette, {std::vector<uint8_t>(31, 1)})},
        {"no frames", make_avi(8, 4, 0, palette, {})},
        {"zero width", make_avi(0, 4, 0, palette, {frame})},
        {"over the budget", make_avi(5000, 5000, 1, palette, {{0, 1}})},
        {"RIFF of another form", [&] {
             auto d = make_avi(8, 4, 0, palette, {frame});
             std::memcpy(d.data() + 8, "WAVE", 4);
             return d;
         }()},
        {"fewer frames than the header counts", [&] {
             auto d = make_avi(8, 4, 0, palette, {frame, frame});
             const std::size_t avih = 12 + 12 + 8;
             d[avih + 16] = 3;
             return d;
         }()},
        {"a frame longer than one picture", make_avi(8, 4, 0, palette, {long_frame})},
        {"a handler that asks for a codec", [&] {
             auto d = make_avi(8, 4, 0, palette, {frame});
             for (std::size_t i = 0; i + 4 <= d.size(); ++i)
                 if (std::memcmp(d.data() + i, "DIB ", 4) == 0) {
                     std::memcpy(d.data() + i, "cvid", 4);
                     break;
                 }
             return d;
         }()},
        {"a chunk of another stream among the frames", [&] {
             auto d = make_avi(8, 4, 0, palette, {frame});
             for (std::size_t i = d.size(); i-- > 4;)
                 if (std::memcmp(d.data() + i, "00db", 4) == 0) {
                     d[i + 1] = '1';
                     break;
                 }
             return d;
         }()},
        {"cut before the frames", [&] {
             auto d = make_avi(8, 4, 0, palette, {frame});
             d.erase(d.end() - 40, d.end());
             return d;
         }()},
    };
    for (const Bad& b : bad) EXPECT_FALSE(clip.open(b.data)) << b.what;
    EXPECT_FALSE(clip.is_open());
    EXPECT_EQ(clip.frame(0), nullptr);
}

// RLE8 that codes past the right edge, moves the pen below the picture, ends
// in the middle of a literal run or lacks its end code is refused when the
// clip is opened (the animation control could read or write past the frame);
// the same frame coded inside the picture opens and decodes.
TEST(AviClip, Rle8OutsideThePictureIsRefused) {
    std::vector<uint32_t> palette(256, 0);
    palette[2] = 0x020202;
    palette[3] = 0x030303;
    const std::vector<uint8_t> inside = {4, 2, 0, 0, 0, 2, 1, 0, 0, 3, 3, 3, 3, 0, 0, 1};
    AviClip clip;
    ASSERT_TRUE(clip.open(make_avi(4, 3, 1, palette, {inside})));
    const uint32_t* px = clip.frame(0);
    ASSERT_NE(px, nullptr);
    // Top-down: row 2 is the bottom row; the key is palette 0 (never coded).
    const uint32_t k = 0, b2 = kOpaque | 0x020202, b3 = kOpaque | 0x030303;
    const std::vector<uint32_t> want = {k, k, k, k,  k, b3, b3, b3,  b2, b2, b2, b2};
    EXPECT_EQ(std::vector<uint32_t>(px, px + 12), want);

    const std::vector<uint8_t> bad[] = {
        {20, 2, 0, 1},                    // a run of 20 in a 4-pixel row
        {0, 2, 0, 200, 5, 1, 0, 1},       // the pen moved far below the picture
        {0, 2, 5, 0, 0, 1},               // the pen moved past the right edge
        {0, 4, 3, 3},                     // a literal run cut off by the end
        {0, 5, 3, 3, 3, 3, 3, 0, 0, 1},   // a literal run of 5 in a 4-pixel row
        {4, 2, 0, 0},                     // no end code
    };
    for (const auto& frame : bad) {
        EXPECT_FALSE(clip.open(make_avi(4, 3, 1, palette, {frame}))) << frame.size();
        EXPECT_FALSE(clip.open(make_avi(4, 3, 1, palette, {inside, frame}))) << frame.size();
    }
}

}  // namespace

namespace {

// The clip reads each frame from its file when it is decoded: a change to
// the file after opening shows in the next frame, and a file cut short leaves
// the last frame standing instead of failing.
TEST(AviClip, ReadsFramesFromTheFileAsTheyAreShown) {
    const std::vector<uint8_t> original = read_file(fixture("clip24_61x45.avi"));
    ASSERT_FALSE(original.empty());
    const std::string path = ::testing::TempDir() + "plugkit_streamed_clip.avi";
    const auto write = [&path](const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write(original);
    AviClip clip;
    ASSERT_TRUE(clip.open_file(path.c_str()));
    const int w = clip.width(), h = clip.height();
    const std::size_t centre = std::size_t(h / 2) * w + w / 2;
    ASSERT_EQ(clip.frame(1)[centre], kOpaque | kBlock[1]);

    // Frame 2 rewritten on disk as a copy of frame 3 (same size, same
    // place): the clip shows the new contents.
    std::vector<uint8_t> changed = original;
    std::vector<std::size_t> frames;  // bodies of the "00db" chunks (then the index's entries)
    for (std::size_t i = 0; i + 8 <= changed.size(); ++i)
        if (std::memcmp(&changed[i], "00db", 4) == 0) frames.push_back(i + 8);
    ASSERT_GE(frames.size(), 4u);
    uint32_t frame_size = 0;
    std::memcpy(&frame_size, &changed[frames[2] - 4], 4);
    std::memcpy(&changed[frames[2]], &original[frames[3]], frame_size);
    write(changed);
    EXPECT_EQ(clip.frame(2)[centre], kOpaque | kBlock[3]);

    // The file cut short: the next frame cannot be read; the picture stays.
    write(std::vector<uint8_t>(original.begin(), original.begin() + 64));
    const uint32_t* px = clip.frame(3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[centre], kOpaque | kBlock[3]);
    std::remove(path.c_str());
}

}  // namespace
