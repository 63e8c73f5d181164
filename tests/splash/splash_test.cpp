// splash: the command handler against the recording window fake, through the
// frame's exports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "commands.h"
#include "plugframe.h"
#include "window_recorder.h"
#include "window.h"
#include "test_block.h"

namespace {

namespace fs = std::filesystem;
using splash::recorder::calls;
using splash::recorder::window;
using Calls = std::vector<std::string>;

// Builds a 256-byte block from the fields, matching the block size that Init reports, and passes
// it to CommandProc. It also checks that StatProc afterwards reports the same status the command
// returned, so every test checks that pairing as well.
int32_t send(std::initializer_list<std::string> fields) {
    const int32_t status = CommandProc(plugtest::make_block(256, fields).data());
    EXPECT_EQ(StatProc(), status);
    return status;
}

// Each test starts from a new frame: the plug-in is unloaded and the frame and recorder are reset
// before Init builds the window again. Some tests call SetUp again in a loop to get a new window
// after a command released it.
class Splash : public ::testing::Test {
protected:
    void SetUp() override {
        splash::unload();
        plug::reset_frame_for_tests();
        splash::recorder::reset();
        int32_t fields = 0, size = 0;
        EXPECT_STREQ(Init(1, 2, 3, &fields, &size), "SPLASH");
        EXPECT_EQ(fields, 5);
        EXPECT_EQ(size, 256);
        // Cleared after Init, so a test sees only the calls its own commands make.
        calls.clear();
        // The process id keeps the folder apart from other runs. create_directories does not fail
        // when SetUp runs again and the folder already exists.
        dir_ = fs::temp_directory_path() / ("splash_test_" + std::to_string(::getpid()));
        // A directory with a picture's name: a path that exists but is no file.
        fs::create_directories(dir_ / "folder.bmp");
        // Both files hold a single byte. They only need to exist; the recorder's picture_loads and
        // clip_opens flags decide whether they load.
        std::ofstream(dir_ / "pic.bmp") << "x";
        std::ofstream(dir_ / "clip.avi") << "x";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) { return (dir_ / name).string(); }

    fs::path dir_;
};

// Init has already run in SetUp, so this checks the window it left behind: hidden, at 205,107 and
// 427 x 273, in the window colour. A second Init makes no window call at all.
TEST_F(Splash, InitCreatesTheHiddenWindowAndSecondInitKeepsIt) {
    EXPECT_TRUE(window.exists);
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(window.left, 205);
    EXPECT_EQ(window.top, 107);
    EXPECT_EQ(window.width, 427);
    EXPECT_EQ(window.height, 273);
    EXPECT_EQ(window.color, splash::kClWindow);
    EXPECT_EQ(StatProc(), 0);
    int32_t fields = 0, size = 0;
    Init(0, 0, 0, &fields, &size);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Splash, DispatchesEveryKeywordAndUpperCasesTheWord) {
    struct Case {
        std::initializer_list<std::string> fields;
        Calls calls;
    };
    const std::string pic = path("pic.bmp"), clip = path("clip.avi");
    // The words are given in lower or mixed case. SIZE turns into four separate setter calls, in
    // the order left, top, width, height. Navy arrives as 8388608, which is 0x800000: the colour
    // value keeps blue in its highest byte.
    const Case cases[] = {
        {{"bitmap", pic}, {"load_picture " + pic}},
        {{"Show"}, {"show"}},
        {{"HIDE"}, {"hide"}},
        {{"size", "1", "2", "3", "4"}, {"set_left 1", "set_top 2", "set_width 3", "set_height 4"}},
        {{"stretch", "1"}, {"set_stretch 1"}},
        {{"avi", clip}, {"clip_file " + clip}},
        {{"aviplay"}, {"clip_active"}},
        {{"avihide"}, {"clip_visible 0"}},
        {{"avishow"}, {"clip_visible 1"}},
        {{"color", "navy"}, {"set_color 8388608"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(send(c.fields), 0) << *c.fields.begin();
        EXPECT_EQ(calls, c.calls) << *c.fields.begin();
    }
    // The block still holds the fields of the last command sent, "color", which the handler
    // rewrote as "COLOR".
    EXPECT_STREQ(plug::block_copy(), "COLOR");  // the word is upper-cased in place
}

TEST_F(Splash, UnknownWordsAndBlanksAroundKeywordsReleaseTheWindow) {
    // Each word gets a new window because status 14 destroys the current one. A blank before or
    // after a keyword makes it an unknown word and not a trimmed keyword.
    for (const char* word : {"SHOW ", " SHOW", "SHOWX", "BITMAPS", "QUIT"}) {
        SetUp();
        EXPECT_EQ(send({word}), 14) << word;
        EXPECT_EQ(calls, Calls{"destroy"}) << word;
        EXPECT_FALSE(splash::have_window());
    }
}

TEST_F(Splash, BlankWordIsStatus2AndKeepsTheWindow) {
    // A word of only blanks, or an empty one, gives 2 and makes no window call, so the window is
    // kept.
    EXPECT_EQ(send({" \t"}), 2);
    EXPECT_EQ(send({""}), 2);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Splash, ColorTableAndItsCaseRules) {
    struct Case {
        const char* name;
        uint32_t value;
    } const table[] = {
        {"AQUA", 0x00FFFF00},  {"BLACK", 0},           {"BLUE", 0x00FF0000},
        {"DKGRAY", 0x808080},  {"FUCHSIA", 0xFF00FF},  {"GRAY", 0x808080},
        {"GREEN", 0x008000},   {"LIME", 0x00FF00},     {"LTGRAY", 0xC0C0C0},
        {"MAROON", 0x000080},  {"NAVY", 0x800000},     {"OLIVE", 0x008080},
        {"PURPLE", 0x800080},  {"RED", 0x0000FF},      {"SILVER", 0xC0C0C0},
        {"TEAL", 0x808000},    {"WHITE", 0xFFFFFF},    {"YELLOW", 0x00FFFF},
    };
    // The table stores red in the low byte (RED is 0x0000FF, BLUE 0xFF0000). GRAY equals DKGRAY,
    // and SILVER equals LTGRAY.
    for (const Case& c : table) {
        EXPECT_EQ(send({"COLOR", c.name}), 0) << c.name;
        EXPECT_EQ(window.color, c.value) << c.name;
    }
    EXPECT_EQ(send({"COLOR", "red"}), 0);
    EXPECT_EQ(window.color, 0x0000FFu);
    EXPECT_EQ(send({"color", "Lime"}), 0);
    EXPECT_EQ(window.color, 0x00FF00u);
    // Names are matched whole: blanks or an unknown name give 14 like an unknown word.
    for (const char* bad : {" RED", "RED ", "", "ORANGE", "CLWINDOW"}) {
        SetUp();
        EXPECT_EQ(send({"COLOR", bad}), 14) << bad;
        EXPECT_EQ(calls, Calls{"destroy"}) << bad;  // colour untouched, then released
    }
}

TEST_F(Splash, SizeConvertsAllFourBeforeTouchingTheWindow) {
    // A word that is no number, fewer than four values, a trailing blank, a decimal point, or no
    // values at all each give 25. No setter is called, so all four values are converted before the
    // window is touched.
    const std::initializer_list<std::string> bad[] = {
        {"SIZE", "10", "20", "300", "x"}, {"SIZE", "10", "20"}, {"SIZE", "1", "2", "3", "4 "},
        {"SIZE", "1.5", "2", "3", "4"},   {"SIZE"},
    };
    for (const auto& fields : bad) {
        EXPECT_EQ(send(fields), 25);
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(splash::have_window());
    }
    // "$50" is read as hexadecimal, so the height is 0x50 = 80. A negative left is accepted as it
    // is.
    EXPECT_EQ(send({"SIZE", "-50", "0", "100", "$50"}), 0);
    EXPECT_EQ(calls, (Calls{"set_left -50", "set_top 0", "set_width 100", "set_height 80"}));
}

TEST_F(Splash, StretchIsOnForAnyTextAndOffForBlankOrMissing) {
    struct Case {
        std::initializer_list<std::string> fields;
        bool on;
    } const cases[] = {
        {{"STRETCH", "0"}, true}, {{"STRETCH", "OFF"}, true}, {{"STRETCH", " "}, false},
        {{"STRETCH", "x"}, true}, {{"STRETCH"}, false},
    };
    // Any text that is not blank turns stretching on, even "0" or "OFF". A field of blanks, or a
    // missing field, turns it off.
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.fields), 0);
        EXPECT_EQ(window.stretch, c.on);
    }
}

TEST_F(Splash, MissingFilesAndFoldersGiveMinusOneAndKeepTheWindow) {
    for (const char* word : {"BITMAP", "AVI"}) {
        // A missing file, a directory and an empty path each give -1 before any window call, for
        // pictures and clips alike.
        for (const std::string& p : {path("none.bmp"), path("folder.bmp"), std::string()}) {
            EXPECT_EQ(send({word, p}), -1) << word << " " << p;
            EXPECT_TRUE(calls.empty());
        }
    }
    // After the loop the status still holds the last -1, until the next command replaces it.
    EXPECT_EQ(StatProc(), -1);
    EXPECT_EQ(send({"SHOW"}), 0);  // the status never carries over
}

TEST_F(Splash, UnreadablePictureOrClipIs33AndKeepsTheWindow) {
    EXPECT_EQ(send({"BITMAP", path("pic.bmp")}), 0);
    // From here on the recorder refuses every picture and clip. pic.bmp was loaded just before, so
    // the test can check that a failed load keeps it.
    splash::recorder::picture_loads = false;
    splash::recorder::clip_opens = false;
    // clip.avi only serves as a file that exists; the refusal comes from the recorder and not from
    // the file's contents.
    EXPECT_EQ(send({"BITMAP", path("clip.avi")}), 33);
    EXPECT_EQ(window.picture, path("pic.bmp"));
    EXPECT_EQ(send({"AVI", path("clip.avi")}), 33);
    EXPECT_EQ(send({"AVIPLAY"}), 33);  // no clip could be opened
    EXPECT_TRUE(splash::have_window());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "destroy"), 0);
}

TEST_F(Splash, AviplayWithoutAnyClipIs33) {
    EXPECT_EQ(send({"AVIPLAY"}), 33);
    EXPECT_TRUE(splash::have_window());
}

TEST_F(Splash, BitmapPathIsTakenUntrimmedAndNotUpperCased) {
    const std::string p = path("pic.bmp");
    EXPECT_EQ(send({"BITMAP", " " + p}), -1);
    EXPECT_EQ(send({"BITMAP", p}), 0);
    EXPECT_EQ(window.picture, p);
}

// The button is placed 85 and 35 pixels in from the client size: 427 - 85 = 342 and 273 - 35 =
// 238. When ABOUT finds the window shown, it hides it before the button appears.
TEST_F(Splash, AboutPlacesTheButtonAndEndsHidden) {
    EXPECT_EQ(send({"SHOW"}), 0);
    calls.clear();
    EXPECT_EQ(send({"ABOUT"}), 0);
    EXPECT_EQ(calls, (Calls{"hide", "button_left 342", "button_top 238", "button_show", "modal",
                            "button_hide"}));
    EXPECT_FALSE(splash::recorder::visible_at_modal);
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(window.button_visible);

    EXPECT_EQ(send({"SIZE", "0", "0", "200", "100"}), 0);
    calls.clear();
    EXPECT_EQ(send({"ABOUT"}), 0);  // hidden already: no hide first
    // For 200 x 100: 200 - 85 = 115 and 100 - 35 = 65.
    EXPECT_EQ(calls, (Calls{"button_left 115", "button_top 65", "button_show", "modal",
                            "button_hide"}));

    // Any size may be set; the placement wraps around in 32 bits like the
    // sizes themselves instead of overflowing.
    EXPECT_EQ(send({"SIZE", "0", "0", "$80000000", "$80000005"}), 0);
    calls.clear();
    EXPECT_EQ(send({"ABOUT"}), 0);
    // 0x80000000 - 85 wraps to 2147483563, and 0x80000005 - 35 gives 2147483618.
    EXPECT_EQ(calls, (Calls{"button_left 2147483563", "button_top 2147483618", "button_show",
                            "modal", "button_hide"}));
}

// SIZE and COLOR change the window first, so the test can check that the new window takes none of
// these settings.
TEST_F(Splash, ErrorReleaseRunsOnlyOn14AndAFreshWindowFollows) {
    EXPECT_EQ(send({"SIZE", "1", "2", "3", "4"}), 0);
    EXPECT_EQ(send({"COLOR", "RED"}), 0);
    EXPECT_EQ(send({"NOPE"}), 14);
    EXPECT_FALSE(splash::have_window());
    calls.clear();
    // Commands that do not act on the window make none.
    EXPECT_EQ(send({"BITMAP", path("none.bmp")}), -1);
    EXPECT_EQ(send({"SIZE", "x", "1", "1", "1"}), 25);
    EXPECT_EQ(send({"NOPE"}), 14);  // a second release: nothing to destroy
    EXPECT_TRUE(calls.empty());
    // The next command that acts on it gets a fresh window with the settings
    // of Init, not those of the released one.
    EXPECT_EQ(send({"SHOW"}), 0);
    // The new window takes Init's place and colour: left 205 and not 1, kClWindow and not red.
    EXPECT_EQ(calls, (Calls{"create", "show"}));
    EXPECT_EQ(window.left, 205);
    EXPECT_EQ(window.width, 427);
    EXPECT_EQ(window.color, splash::kClWindow);
}

// The second unload finds no window, so "destroy" is recorded only once.
TEST_F(Splash, UnloadDestroysTheWindowOnce) {
    splash::unload();
    EXPECT_EQ(calls, Calls{"destroy"});
    splash::unload();
    EXPECT_EQ(calls, Calls{"destroy"});
}

// The window is released first, so each command that needs it tries to create one again, and each
// gives 99 when creation fails.
TEST_F(Splash, NoDisplayGives99AndNeverTouchesTheMissingWindow) {
    EXPECT_EQ(send({"NOPE"}), 14);
    splash::recorder::create_succeeds = false;
    calls.clear();
    EXPECT_EQ(send({"SHOW"}), 99);
    EXPECT_EQ(send({"ABOUT"}), 99);
    EXPECT_EQ(calls, (Calls{"create", "create"}));
}

// A window whose display died or stopped answering: the command that finds
// out reports 99 and gives the window up; the next command, or a later Init,
// makes a fresh one on whatever display answers then.
TEST_F(Splash, UnreachableWindowGives99AndAFreshWindowFollows) {
    // The loop runs twice: the first time the next command makes the new window, the second time
    // Init does.
    for (const char* later : {"command", "Init"}) {
        SCOPED_TRACE(later);
        EXPECT_EQ(send({"COLOR", "RED"}), 0);
        splash::recorder::reachable = false;
        calls.clear();
        // The failed HIDE is attempted, then the window is destroyed.
        EXPECT_EQ(send({"HIDE"}), 99);
        EXPECT_EQ(calls, (Calls{"hide", "destroy"}));
        EXPECT_FALSE(splash::have_window());
        calls.clear();
        if (std::string(later) == "Init") {
            int32_t fields = 0, size = 0;
            Init(0, 0, 0, &fields, &size);
            EXPECT_EQ(calls, Calls{"create"});
        } else {
            EXPECT_EQ(send({"SHOW"}), 0);
            EXPECT_EQ(calls, (Calls{"create", "show"}));
        }
        EXPECT_EQ(window.color, splash::kClWindow);
    }
    // Init finds a lost window it still holds and replaces it.
    splash::recorder::reachable = false;
    calls.clear();
    int32_t fields = 0, size = 0;
    Init(0, 0, 0, &fields, &size);
    EXPECT_EQ(calls, (Calls{"destroy", "create"}));
}

// FuncProc answers any block with an empty string and leaves status 7.
TEST_F(Splash, FuncProcIsTheDefaultAnswer) {
    std::vector<char> block(256, 'x');
    EXPECT_STREQ(FuncProc(block.data()), "");
    EXPECT_EQ(StatProc(), 7);
}

}  // namespace
