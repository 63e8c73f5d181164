// The splash window on screen: plughost drives the real plug-in (splash.dll
// under Wine, or splash.so natively, chosen by SPLASH_HOST) and the test reads
// the pixels of the X display. SPLASH_HOST holds the command that runs
// plughost, its words separated by '|'; SPLASH_SCRIPTS_DIR is the working
// directory (where fixtures/ lies).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "screen.h"

namespace {

using screen::Rgb;
using namespace std::chrono_literals;

const Rgb kRed{255, 0, 0}, kLime{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};
const Rgb kNavy{0, 0, 128}, kFuchsia{255, 0, 255}, kTeal{0, 128, 128}, kAqua{0, 255, 255};
const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kSilver{192, 192, 192};

// The window's initial place and client size.
const int kLeft = 205, kTop = 107, kWidth = 427, kHeight = 273;

std::vector<std::string> host_command(const char* variable = "SPLASH_HOST") {
    std::vector<std::string> words;
    const char* joined = std::getenv(variable);
    if (joined == nullptr) return words;
    std::string s = joined, word;
    for (char c : s) {
        if (c == '|') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// A point of the screen and the colour expected there.
struct Spot {
    int x, y;
    Rgb color;
};

class SplashScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.ok()) GTEST_SKIP() << "no X display (DISPLAY)";
        const std::vector<std::string> command = host_command();
        const char* dir = std::getenv("SPLASH_SCRIPTS_DIR");
        if (command.empty() || dir == nullptr) GTEST_SKIP() << "SPLASH_HOST not set";
        host_ = std::make_unique<screen::Host>(command, dir);
        ASSERT_TRUE(host_->started());
        // Wine may need a while to start.
        ASSERT_TRUE(host_->run("load splash", 120s)) << host_->output();
    }

    void TearDown() override {
        if (host_) {
            EXPECT_EQ(host_->finish(), 0) << "plughost reported a failure:\n" << host_->output();
        }
    }

    void run(const std::string& line) { ASSERT_TRUE(host_->run(line)) << line; }

    Rgb client(int x, int y, int left = kLeft, int top = kTop) {
        return display_.pixel(left + x, top + y);
    }

    // Waits until every spot (in client coordinates) shows its colour.
    ::testing::AssertionResult shows(const std::vector<Spot>& spots, int left = kLeft,
                                     int top = kTop) {
        bool ok = screen::poll_until([&] {
            for (const Spot& s : spots) {
                if (!screen::near(client(s.x, s.y, left, top), s.color)) return false;
            }
            return true;
        });
        if (ok) return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        for (const Spot& s : spots) {
            const Rgb got = client(s.x, s.y, left, top);
            if (!screen::near(got, s.color)) {
                failure << "(" << s.x << "," << s.y << ") is " << screen::to_string(got)
                        << ", want " << screen::to_string(s.color) << "; ";
            }
        }
        return failure;
    }

    screen::Display display_;
    std::unique_ptr<screen::Host> host_;
};

TEST_F(SplashScreen, PicturesAtTheirOwnSizeTopLeftWithTheWindowColourAround) {
    run("splash SHOW");
    // No picture yet: the window colour everywhere.
    Rgb window{-1, -1, -1};
    ASSERT_TRUE(screen::poll_until([&] {
        window = client(kWidth / 2, kHeight / 2);
        return window.r >= 0 && screen::near(client(3, 3), window) &&
               screen::near(client(kWidth - 3, kHeight - 3), window);
    })) << "the window never showed one colour";

    struct Case {
        const char* file;
        std::vector<Spot> spots;
    };
    const Case cases[] = {
        {"bmp24_100x50.bmp",
         {{10, 5, kRed}, {90, 5, kLime}, {10, 45, kBlue}, {90, 45, kYellow},
          {110, 25, window}, {50, 60, window}}},
        {"bmp8_64x32.bmp",
         {{8, 16, kFuchsia}, {24, 16, kAqua}, {40, 16, {255, 128, 0}}, {56, 16, kBlack},
          {70, 16, window}, {30, 40, window}}},
        {"bmp1_32x16.bmp",
         {{4, 4, kNavy}, {12, 4, kSilver}, {4, 12, kSilver}, {12, 12, kNavy}, {40, 8, window}}},
        {"icon_16_32.ico",  // the 32 x 32 image, its transparent corner showing the colour
         {{3, 3, window}, {20, 20, kRed}, {28, 4, kRed}, {40, 20, window}, {20, 40, window}}},
        {"placeable_96x48.wmf",
         {{24, 24, kLime}, {4, 4, kRed}, {4, 44, kRed}, {72, 24, kBlue}, {104, 24, window},
          {48, 56, window}}},
        {"plain_80x40.wmf", {{40, 8, kFuchsia}, {40, 32, kTeal}, {88, 20, window}, {40, 48, window}}},
        {"shapes_96x48.emf",
         {{24, 24, kFuchsia}, {4, 4, kYellow}, {72, 24, kNavy}, {104, 24, window}, {48, 56, window}}},
    };
    for (const Case& c : cases) {
        run(std::string("expect 0 splash BITMAP fixtures/") + c.file);
        EXPECT_TRUE(shows(c.spots)) << c.file;
    }
}

TEST_F(SplashScreen, StretchFillsTheClientAreaAndUnreadablePicturesKeepThePrevious) {
    run("splash BITMAP fixtures/bmp24_100x50.bmp");
    run("splash STRETCH 1");
    run("splash SHOW");
    const std::vector<Spot> quadrants = {{5, 5, kRed},           {kWidth - 5, 5, kLime},
                                         {5, kHeight - 5, kBlue}, {kWidth - 5, kHeight - 5, kYellow},
                                         {200, 120, kRed},        {230, 150, kYellow}};
    EXPECT_TRUE(shows(quadrants));
    // Files that exist but are no picture, or one too large, change nothing.
    run("expect 33 splash BITMAP fixtures/not_a_picture.bmp");
    run("expect 33 splash BITMAP fixtures/not_a_picture.emf");
    run("expect 33 splash BITMAP fixtures/huge_20000x20000.bmp");
    run("expect 33 splash BITMAP fixtures/clip8_64x48.avi");
    run("expect -1 splash BITMAP fixtures/missing.bmp");
    EXPECT_TRUE(shows(quadrants));
    // A metafile stretches as well.
    run("splash BITMAP fixtures/placeable_96x48.wmf");
    EXPECT_TRUE(shows({{10, 10, kRed}, {kWidth - 10, kHeight / 2, kBlue}, {10, kHeight - 10, kRed},
                       {106, 136, kLime}}));
    run("splash STRETCH \"\"");
    EXPECT_TRUE(shows({{24, 24, kLime}, {72, 24, kBlue}}));
}

// Stretching takes each screen pixel from its nearest picture pixel on both
// platforms: across the border of two quadrants there is no blended colour.
TEST_F(SplashScreen, StretchedBitmapsTakeTheNearestPixels) {
    run("splash BITMAP fixtures/bmp24_100x50.bmp");
    run("splash STRETCH 1");
    run("splash SHOW");
    ASSERT_TRUE(shows({{5, 5, kRed}, {kWidth - 5, 5, kLime}}));
    // The centres of column 213 and row 136 fall exactly on the border of two
    // picture pixels (213.5 x 100 / 427 = 50, 136.5 x 50 / 273 = 25): they
    // take the upper-left one, as StretchDIBits does.
    EXPECT_TRUE(shows({{213, 5, kRed}, {214, 5, kLime}, {5, 136, kRed}, {5, 137, kBlue}}));
    for (int x = kWidth / 2 - 30; x < kWidth / 2 + 30; ++x) {
        const Rgb got = client(x, 20);
        EXPECT_TRUE(screen::near(got, kRed) || screen::near(got, kLime))
            << "(" << x << ",20) is " << screen::to_string(got);
    }
}

TEST_F(SplashScreen, ColorRedFillsTheWindowAndSizeMovesIt) {
    run("splash COLOR red");
    run("splash SHOW");
    EXPECT_TRUE(shows({{3, 3, kRed}, {kWidth / 2, kHeight / 2, kRed}, {kWidth - 3, kHeight - 3, kRed}}));
    run("splash SIZE 40 50 200 100");
    EXPECT_TRUE(shows({{3, 3, kRed}, {100, 50, kRed}, {196, 96, kRed}}, 40, 50));
    EXPECT_TRUE(screen::poll_until([&] {
        return !screen::near(client(300, 200), kRed) && !screen::near(client(203, 50, 40, 50), kRed) &&
               !screen::near(client(100, 103, 40, 50), kRed);
    })) << "the window did not leave its old place or kept its size";
    run("splash HIDE");
    EXPECT_TRUE(screen::poll_until([&] { return !screen::near(client(100, 50, 40, 50), kRed); }));
}

struct Clip {
    const char* file;
    int width, height;
};

TEST_F(SplashScreen, ClipsShowTheirFirstFrameCentredAndThenPlay) {
    run("splash COLOR navy");
    run("splash AVISHOW");
    run("splash SHOW");
    const Clip clips[] = {
        {"clip8_64x48.avi", 64, 48},
        {"clip24_61x45.avi", 61, 45},
        {"clip_rle8_61x45.avi", 61, 45},
        {"clip_rle8_delta_61x45.avi", 61, 45},
    };
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.file);
        run(std::string("expect 0 splash AVI fixtures/") + c.file);
        const int x0 = (kWidth - c.width) / 2, y0 = (kHeight - c.height) / 2;
        const int dots = y0 + c.height - 4;
        // The first frame: its teal background is transparent, the block red,
        // the dots of frame 0 at their own size.
        EXPECT_TRUE(shows({{kWidth / 2, kHeight / 2, kRed},
                           {x0 + 1, y0 + 1, kNavy},
                           {x0 + c.width - 2, y0 + 1, kNavy},
                           {x0 + 3, dots, kBlack},
                           {x0 + 4, dots, kWhite},
                           {x0 + 5, dots, {128, 128, 128}},
                           {x0 - 3, kHeight / 2, kNavy},
                           {20, 20, kNavy}}));
    }
    run("splash AVIPLAY");
    // Later frames follow. (Under Wine the screen may show only every other
    // frame when the host runs no message loop, so two of the three later
    // ones are enough.)
    std::set<int> seen;
    const Rgb later[] = {kBlue, kYellow, kLime};
    EXPECT_TRUE(screen::poll_until(
        [&] {
            const Rgb centre = client(kWidth / 2, kHeight / 2);
            for (int i = 0; i < 3; ++i) {
                if (screen::near(centre, later[i])) seen.insert(i);
            }
            return seen.size() >= 2;
        },
        10s))
        << "later frames seen: " << seen.size();
    // The clip area follows the window colour, also while it plays.
    run("splash COLOR yellow");
    EXPECT_TRUE(shows({{20, 20, kYellow}, {(kWidth - 61) / 2 + 1, (kHeight - 45) / 2 + 1, kYellow}}));
    run("expect 33 splash AVI fixtures/not_a_clip.avi");
    run("splash AVIHIDE");
    EXPECT_TRUE(shows({{kWidth / 2, kHeight / 2, kYellow}}));
}

TEST_F(SplashScreen, AboutBlocksUntilEnterAndLeavesTheWindowHidden) {
    run("splash COLOR lime");
    run("splash SIZE 100 100 300 200");
    run("splash SHOW");
    EXPECT_TRUE(shows({{150, 100, kLime}}, 100, 100));
    host_->send("expect 0 splash ABOUT");
    const std::string done = host_->send_marker();
    // The button sits 10 pixels from the right and bottom edges: 215,165.
    EXPECT_TRUE(screen::poll_until([&] {
        return !screen::near(client(215 + 37, 165 + 12, 100, 100), kLime) &&
               screen::near(client(215 - 6, 165 + 12, 100, 100), kLime) &&
               screen::near(client(215 + 37, 165 - 6, 100, 100), kLime) &&
               screen::near(client(150, 100, 100, 100), kLime);
    })) << "no button at 215,165";
    EXPECT_FALSE(host_->marker_seen(done)) << "ABOUT returned before the button was pressed";
    // The caption is drawn in plain black: of the text part of the face
    // (right of the check mark, inside the focus outline) nearly every pixel
    // the text covers is black, none a faint grey edge.
    EXPECT_TRUE(screen::poll_until([&] {
        int ink = 0, black = 0;
        for (int y = 165 + 6; y < 165 + 19; ++y) {
            for (int x = 215 + 32; x < 215 + 64; ++x) {
                const Rgb c = client(x, y, 100, 100);
                const int level = (c.r + c.g + c.b) / 3;
                if (level < 200) ++ink;
                if (level < 60) ++black;
            }
        }
        return ink >= 10 && black * 4 >= ink * 3;
    })) << "the caption is not drawn in plain black";
    // Enter presses the default button once the window has the focus.
    EXPECT_TRUE(screen::poll_until(
        [&] {
            display_.press_key("Return");
            return host_->wait_marker(done, 500ms);
        },
        20s))
        << "ABOUT did not end on Enter";
    EXPECT_TRUE(screen::poll_until([&] { return !screen::near(client(150, 100, 100, 100), kLime); }))
        << "the window is still shown after ABOUT";
    // Shown again, it is painted whole (after the modal loop too).
    run("splash SHOW");
    EXPECT_TRUE(shows({{3, 3, kLime}, {150, 100, kLime}, {296, 196, kLime}}, 100, 100));
}

// SHOW puts the window in front but leaves the keyboard focus where it was
// (here a window of the test's own, standing in for the host's terminal).
TEST_F(SplashScreen, ShowLeavesTheKeyboardFocusWhereItWas) {
    const unsigned long terminal = display_.focused_window(700, 600, 200, 100);
    ASSERT_NE(terminal, 0ul);
    ASSERT_TRUE(screen::poll_until([&] { return display_.focus() == terminal; }));
    run("splash COLOR red");
    run("splash SHOW");
    EXPECT_TRUE(shows({{kWidth / 2, kHeight / 2, kRed}}));
    // A further command's round trip gives the window manager its turn.
    run("splash COLOR lime");
    EXPECT_TRUE(shows({{kWidth / 2, kHeight / 2, kLime}}));
    EXPECT_EQ(display_.focus(), terminal);
    // Shown again while shown: still in front, focus still where it was.
    run("splash SHOW");
    run("splash COLOR red");
    EXPECT_TRUE(shows({{kWidth / 2, kHeight / 2, kRed}}));
    EXPECT_EQ(display_.focus(), terminal);
}

// A size beyond the screen is kept within it: the About display's button,
// placed from the window's size, then lies on the screen near its far corner.
TEST_F(SplashScreen, SizeBeyondTheScreenIsKeptWithinIt) {
    const int width = display_.screen_width(), height = display_.screen_height();
    run("splash COLOR lime");
    run("splash SIZE 0 0 40000 40000");
    run("splash SHOW");
    EXPECT_TRUE(shows({{width / 2, height / 2, kLime}, {width - 3, height - 3, kLime}}, 0, 0));
    host_->send("expect 0 splash ABOUT");
    const std::string done = host_->send_marker();
    // The button, 75 x 25, 10 pixels in from the screen's far edges, with
    // the window colour around it.
    const int bx = width - 10 - 75, by = height - 10 - 25;
    EXPECT_TRUE(screen::poll_until([&] {
        return !screen::near(client(bx + 37, by + 12, 0, 0), kLime) &&
               screen::near(client(bx - 6, by + 12, 0, 0), kLime) &&
               screen::near(client(bx + 37, by - 6, 0, 0), kLime) &&
               screen::near(client(width - 4, height - 4, 0, 0), kLime);
    })) << "no button near the screen's far corner";
    EXPECT_TRUE(screen::poll_until(
        [&] {
            display_.press_key("Return");
            return host_->wait_marker(done, 500ms);
        },
        20s))
        << "ABOUT did not end on Enter";
}

// The same pictures on both platforms: SPLASH_HOST and SPLASH_OTHER_HOST
// (the other platform's plughost) each show every picture, at its own size
// and stretched, and the whole client areas are compared.
struct Shown {
    const char* file;
    bool stretch;
    // Pixels allowed to differ. Stretched metafiles are drawn at the
    // window's size on both platforms; the edges of their curves still
    // differ by a pixel here and there (about 80 pixels of the circle here),
    // and Windows leaves a one-pixel gap between the two rectangles of the
    // stretched WMF where their shared edge falls on half a pixel (its
    // conversion to an enhanced metafile rounds the two edges apart: a
    // column of 273 pixels), which Linux does not copy. Everything else must
    // match exactly.
    int allowed;
};

const Shown kShown[] = {
    {"bmp24_100x50.bmp", false, 0},     {"bmp24_100x50.bmp", true, 0},
    {"bmp8_64x32.bmp", true, 0},        {"icon_16_32.ico", false, 0},
    {"icon_16_32.ico", true, 0},        {"placeable_96x48.wmf", false, 0},
    {"placeable_96x48.wmf", true, 273 + 150}, {"bmp1_32x16.bmp", true, 0},
    {"shapes_96x48.emf", false, 0},     {"shapes_96x48.emf", true, 100},
    {"icon_nomask_32.ico", false, 0},   {"icon_nomask_32.ico", true, 0},
};

using Image = std::vector<Rgb>;

// Shows each picture in turn with one host and returns the client area as
// it settles (three equal reads in a row, each different from the picture
// before). Empty images on failure; none when a picture did not load.
std::vector<Image> shown_by(const std::vector<std::string>& command, const char* dir,
                            screen::Display& display, std::string& log) {
    std::vector<Image> images;
    screen::Host host(command, dir);
    if (!host.started() || !host.run("load splash", 120s) || !host.run("splash COLOR purple") ||
        !host.run("splash SHOW")) {
        log += host.output();
        return images;
    }
    Image before = display.image(kLeft, kTop, kWidth, kHeight);
    for (const Shown& s : kShown) {
        host.run(s.stretch ? "splash STRETCH 1" : "splash STRETCH \"\"");
        host.run(std::string("expect 0 splash BITMAP fixtures/") + s.file);
        Image now, last;
        int same = 0;
        screen::poll_until([&] {
            now = display.image(kLeft, kTop, kWidth, kHeight);
            same = (now == last && now != before) ? same + 1 : 0;
            last = now;
            return same >= 2;
        });
        images.push_back(same >= 2 ? now : Image{});
        before = now;
    }
    // Every picture must have loaded (a refused one ends plughost with a
    // failure status).
    const int status = host.finish();
    log += host.output();
    if (status != 0) images.clear();
    return images;
}

TEST(SplashBothPlatforms, ShowTheSameWholeWindow) {
    screen::Display display;
    if (!display.ok()) GTEST_SKIP() << "no X display (DISPLAY)";
    const std::vector<std::string> one = host_command(), other = host_command("SPLASH_OTHER_HOST");
    const char* dir = std::getenv("SPLASH_SCRIPTS_DIR");
    if (one.empty() || other.empty() || dir == nullptr)
        GTEST_SKIP() << "SPLASH_HOST and SPLASH_OTHER_HOST not both set";
    std::string log;
    const std::vector<Image> a = shown_by(one, dir, display, log);
    const std::vector<Image> b = shown_by(other, dir, display, log);
    ASSERT_EQ(a.size(), std::size(kShown)) << log;
    ASSERT_EQ(b.size(), std::size(kShown)) << log;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Shown& s = kShown[i];
        SCOPED_TRACE(::testing::Message() << s.file << (s.stretch ? " stretched" : ""));
        ASSERT_FALSE(a[i].empty() || b[i].empty()) << "the window never settled";
        int differ = 0;
        ::testing::Message first;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgb& p = a[i][std::size_t(y * kWidth + x)];
                const Rgb& q = b[i][std::size_t(y * kWidth + x)];
                if (screen::near(p, q)) continue;
                if (differ++ < 8) {
                    first << "(" << x << "," << y << ") " << screen::to_string(p) << " vs "
                          << screen::to_string(q) << "; ";
                }
            }
        }
        EXPECT_LE(differ, s.allowed) << first;
        // SPLASH_IMAGE_DIR: where to leave both images (PPM) to look at.
        if (const char* out = std::getenv("SPLASH_IMAGE_DIR")) {
            for (const Image* image : {&a[i], &b[i]}) {
                const std::string path = std::string(out) + "/" + std::to_string(i) +
                                         (image == &a[i] ? "a" : "b") + ".ppm";
                if (FILE* f = std::fopen(path.c_str(), "wb")) {
                    std::fprintf(f, "P6 %d %d 255\n", kWidth, kHeight);
                    for (const Rgb& c : *image) {
                        const unsigned char rgb[3] = {static_cast<unsigned char>(c.r),
                                                      static_cast<unsigned char>(c.g),
                                                      static_cast<unsigned char>(c.b)};
                        std::fwrite(rgb, 1, 3, f);
                    }
                    std::fclose(f);
                }
            }
        }
    }
}

}  // namespace
