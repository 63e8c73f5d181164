// The midi command handler through CommandProc, against the recording MIDI
// output and a virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "plugframe.h"
#include "output_recorder.h"
#include "virtual_clock.h"
#include "test_block.h"

namespace {

// One command of a case: its fields, and the status that both CommandProc and the StatProc call
// after it must return.
struct Step {
    std::vector<const char*> fields;
    int32_t status;
};

// A named run from a fresh load: its steps in order, then the whole event string that events()
// must produce, where an empty string means nothing was recorded.
struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* events;
};

class MidiHandler : public ::testing::Test {
protected:
    // The clock is started before the recorder takes it as its time source, so every case's events
    // are stamped from 0 ms. Init keeps the host value 0x1234, which OpenHandsOnTheFirstHostValue
    // reads back.
    void SetUp() override {
        plug::reset_frame_for_tests();
        midi::reset_for_tests();
        midi::recorder::reset();
        midi::use_output(&midi::recorder::output());
        notes::virtual_clock::start();
        midi::recorder::set_clock(notes::virtual_clock::now_ns);
        int32_t fields = 0, size = 0;
        Init(0x1234, 0, 0, &fields, &size);
        ASSERT_EQ(fields, 2);
        ASSERT_EQ(size, 512);
    }
    // Resets the handler and the recorder again, so no open device or recorded event carries into
    // the next test.
    void TearDown() override {
        midi::reset_for_tests();
        midi::recorder::reset();
    }

    // One command: its fields, NUL-separated, in a zeroed 512-byte block.
    static int32_t run(const std::vector<const char*>& fields) {
        // The block is a temporary that lives until the end of the full expression, so its data
        // stays valid for the whole CommandProc call.
        return CommandProc(plugtest::make_block(512, fields).data());
    }

    // Every recorded call since the test began: "open", "close", "reset",
    // or the message bytes "C0 00 00", each "@ms".
    static std::string events() {
        std::string s;
        for (std::size_t i = 0; i < midi::recorder::count(); ++i) {
            const auto& e = midi::recorder::event(i);
            char text[32];
            switch (e.kind) {
                case midi::recorder::Kind::open: std::snprintf(text, sizeof text, "open"); break;
                case midi::recorder::Kind::close: std::snprintf(text, sizeof text, "close"); break;
                case midi::recorder::Kind::reset: std::snprintf(text, sizeof text, "reset"); break;
                case midi::recorder::Kind::message:
                    // Message bytes print low byte first: a message of 0x7F3C90 prints as "90 3C
                    // 7F", the status and then its two data bytes.
                    std::snprintf(text, sizeof text, "%02X %02X %02X", e.message & 0xFF,
                                  e.message >> 8 & 0xFF, e.message >> 16 & 0xFF);
                    break;
            }
            // Whole milliseconds, truncated: 1999999 ns prints as @1. The " | " separator goes
            // only between entries.
            s += (s.empty() ? "" : " | ") + std::string(text) + "@" +
                 std::to_string(e.time_ns / 1000000);
        }
        return s;
    }
    // Runs each case from load: every step's status, then the events it sent.
    void expect_cases(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            // SetUp runs again for each case, so every case starts from load with an empty
            // recorder and a clock back at zero. Each step needs at least one field, since
            // fields[0] names it in the message.
            SetUp();
            for (const Step& step : c.steps) {
                EXPECT_EQ(run(step.fields), step.status) << c.what << ": " << step.fields[0];
                EXPECT_EQ(StatProc(), step.status) << c.what;
            }
            EXPECT_EQ(events(), c.events) << c.what;
        }
    }
};

// Notes, chords and the settings they are sent with.
TEST_F(MidiHandler, NotesAndSettingsSendTheirMessagesInOrder) {
    // A timed note sends a program change on the channel and then a note-on. With the default
    // settings this is velocity 7F, and the reset is stamped once the duration has passed on the
    // virtual clock: 60 is 3C, reset@1000.
    expect_cases({
        {"timed note by number",
         {{{"OPEN"}, 0}, {{"60", "1000"}, 0}},
         "open@0 | C0 00 00@0 | 90 3C 7F@0 | reset@1000"},
        {"lower-case keyword",
         {{{"open"}, 0}, {{"c_1", "5"}, 0}},
         "open@0 | C0 00 00@0 | 90 3C 7F@0 | reset@5"},
        {"instrument and velocity",
         {{{"OPEN"}, 0}, {{"INSTRUMENT", "19"}, 0}, {{"VELOCITY", "$40"}, 0}, {{"ON", "a_1"}, 0}},
         "open@0 | C0 13 00@0 | 90 45 40@0"},
        {"channel 10",
         {{{"OPEN"}, 0}, {{"CHANNEL", "9"}, 0}, {{"ON", "36"}, 0}},
         "open@0 | C9 00 00@0 | 99 24 7F@0"},
        {"a timed note ends a held one",
         {{{"OPEN"}, 0}, {{"ON", "C_1"}, 0}, {{"E_1", "200"}, 0}},
         "open@0 | C0 00 00@0 | 90 3C 7F@0 | C0 00 00@0 | 90 40 7F@0 | reset@200"},
        {"chord until OFF",
         {{{"OPEN"}, 0}, {{"ON", "C_1"}, 0}, {{"ON", "E_1"}, 0}, {{"ON", "G_1"}, 0}, {{"OFF"}, 0}},
         "open@0 | C0 00 00@0 | 90 3C 7F@0 | C0 00 00@0 | 90 40 7F@0 | C0 00 00@0 | 90 43 7F@0 | reset@0"},
        {"note above 127: only the wait and the reset",
         {{{"OPEN"}, 0}, {{"200", "100"}, 0}, {{"ON", "128"}, 0}},
         "open@0 | reset@100"},
        {"data bytes and channel are masked",
         {{{"OPEN"}, 0}, {{"CHANNEL", "16"}, 0}, {{"INSTRUMENT", "-1"}, 0}, {{"VELOCITY", "255"}, 0},
          {{"ON", "60"}, 0}},
         "open@0 | C0 7F 00@0 | 90 3C 7F@0"},
        {"velocity 128 is note-on with velocity 0",
         {{{"OPEN"}, 0}, {{"VELOCITY", "128"}, 0}, {{"ON", "60"}, 0}},
         "open@0 | C0 00 00@0 | 90 3C 00@0"},
    });
}

// Songs and rests: the waits between the messages.
TEST_F(MidiHandler, SongsAndRestsWaitBetweenTheirMessages) {
    // In "C;100 R;200 D;100" C sounds from 0 to 100 ms, the rest adds 200, so D starts at 300 and
    // its reset falls at 400.
    expect_cases({
        {"song with a rest",
         {{{"OPEN"}, 0}, {{"SONG", "C;100 R;200 D;100"}, 0}},
         "open@0 | C0 00 00@0 | 90 30 7F@0 | reset@100 | C0 00 00@300 | 90 32 7F@300 | reset@400"},
        {"rest command",
         {{{"OPEN"}, 0}, {{"R", "250"}, 0}, {{"ON", "C"}, 0}},
         "open@0 | C0 00 00@250 | 90 30 7F@250"},
        {"song stops at a bad item",
         {{{"OPEN"}, 0}, {{"SONG", "C;100  D;100"}, 14}},
         "open@0 | C0 00 00@0 | 90 30 7F@0 | reset@100"},
    });
}

// Only an open device receives messages.
TEST_F(MidiHandler, NothingReachesAClosedDevice) {
    // Without an open device only the time moves on: the first case records nothing, though its
    // waits still pass.
    expect_cases({
        {"nothing reaches a device before OPEN, but the wait happens",
         {{{"C_1", "500"}, 0}, {{"ON", "C_1"}, 0}, {{"OFF"}, 0}, {{"SONG", "C;10"}, 0}},
         ""},
        {"nothing after CLOSE",
         {{{"OPEN"}, 0}, {{"CLOSE"}, 0}, {{"C_1", "5"}, 0}, {{"OFF"}, 0}},
         "open@0 | close@0"},
        {"OPEN twice, CLOSE twice",
         {{{"OPEN"}, 0}, {{"OPEN"}, 0}, {{"CLOSE"}, 0}, {{"CLOSE"}, 0}},
         "open@0 | close@0"},
    });
}

// Statuses of fields that are empty or do not convert.
TEST_F(MidiHandler, FieldsThatDoNotConvertReportTheirStatus) {
    // The last case shows that OPEN still records its open after the failing settings, and that ON
    // uses the defaults, since none of the settings that failed to convert changed anything.
    expect_cases({
        {"statuses of the notes",
         {{{"OPEN"}, 0}, {{"H", "100"}, 14}, {{"C", "abc"}, 25}, {{"60", "abc"}, 14}, {{"C", "-5"}, 25},
          {{"60", "-5"}, 14}, {{"ON", "X"}, 14}},
         "open@0"},
        {"empty second fields",
         {{{"ON", " "}, 2}, {{"SONG", ""}, 2}, {{"SONG", " \t"}, 2}, {{"R", ""}, 2}, {{"C", ""}, 2},
          {{"OPEN "}, 2}, {{"NOSUCHWORD", " \t"}, 2}, {{"NOSUCHWORD"}, 2}, {{"NOSUCHWORD", " 1"}, 14}},
         ""},
        {"settings that do not convert",
         {{{"OPEN"}, 0}, {{"INSTRUMENT", "abc"}, 25}, {{"VELOCITY", ""}, 25}, {{"CHANNEL", "1.5"}, 25},
          {{"R", "x"}, 25}, {{"R", "-1"}, 25}, {{"ON", "60"}, 0}},
         "open@0 | C0 00 00@0 | 90 3C 7F@0"},
    });
}

// The durations add up as 500, then 100 + 200 + 50, then 150, which gives 1000 ms on the virtual
// clock with no device open.
TEST_F(MidiHandler, WithoutADeviceEveryDurationStillPasses) {
    EXPECT_EQ(run({"C_1", "500"}), 0);
    EXPECT_EQ(run({"SONG", "C;100 R;200 60;50"}), 0);
    EXPECT_EQ(run({"R", "150"}), 0);
    EXPECT_EQ(notes::virtual_clock::now_ns(), 1000 * 1000000LL);
}

TEST_F(MidiHandler, SettingsKeepTheirLowEightBits) {
    // Only the low eight bits are kept: 300 & 0xFF is 44, -1 becomes 255, and $10F (0x10F) becomes
    // 0x0F, which is 15.
    EXPECT_EQ(run({"VELOCITY", "300"}), 0);
    EXPECT_EQ(run({"INSTRUMENT", "-1"}), 0);
    EXPECT_EQ(run({"CHANNEL", "$10F"}), 0);
    EXPECT_EQ(midi::settings().velocity, 44);
    EXPECT_EQ(midi::settings().instrument, 255);
    EXPECT_EQ(midi::settings().channel, 15);
    // A value that does not convert changes nothing.
    EXPECT_EQ(run({"VELOCITY", "loud"}), 25);
    EXPECT_EQ(midi::settings().velocity, 44);
    // OPEN and CLOSE leave the settings as they were.
    EXPECT_EQ(run({"OPEN"}), 0);
    EXPECT_EQ(run({"CLOSE"}), 0);
    EXPECT_EQ(midi::settings().velocity, 44);
}

TEST_F(MidiHandler, OpenAndCloseResults) {
    struct Result {
        uint32_t result;
        int32_t status;
        bool open;
    };
    // Result codes map to statuses: 0 opens, 68 gives 33, 4 gives 34, 7 gives 35, and 69 and 1
    // both give 36. Only result 0 leaves the device open.
    const Result opens[] = {{0, 0, true}, {68, 33, false}, {4, 34, false}, {7, 35, false},
                            {69, 36, false}, {1, 36, false}};
    for (const Result& r : opens) {
        SetUp();
        midi::recorder::set_results(r.result, 0);
        EXPECT_EQ(run({"OPEN"}), r.status) << r.result;
        EXPECT_EQ(midi::settings().open, r.open) << r.result;
    }
    // A file backend's close that could not write everything has closed.
    const Result closes[] = {{0, 0, false},  {7, 35, true}, {69, 36, true}, {5, 36, true},
                             {midi::kResultWriteFailed, 36, false}};
    // Each row sets the close result while OPEN still succeeds, so only CLOSE sees the failure.
    for (const Result& r : closes) {
        SetUp();
        midi::recorder::set_results(0, r.result);
        ASSERT_EQ(run({"OPEN"}), 0);
        EXPECT_EQ(run({"CLOSE"}), r.status) << r.result;
        EXPECT_EQ(midi::settings().open, r.open) << r.result;
        // A device that stays open still plays.
        EXPECT_EQ(run({"ON", "60"}), 0);
        // The open and the close call are always counted. A device that stays open adds the
        // program change and the note-on of ON 60, which makes four.
        EXPECT_EQ(midi::recorder::count(), r.open ? 4u : 2u) << r.result;
    }
}

// Sending reports nothing, as a device's results are ignored, except a file
// backend's write that failed: 36 on the command that sent.
TEST_F(MidiHandler, AWriteThatFailsReports36) {
    // The answer is a static so that the captureless lambdas can read it; it is 0 for OPEN and
    // switched only afterwards. The second and third entries of the table return it; the open
    // entry hands out handle 1.
    static uint32_t answer = 0;
    static const midi::Output kAnswering = {
        [](midi::Handle* handle, uintptr_t) -> uint32_t { *handle = 1; return 0; },
        [](midi::Handle, uint32_t) { return answer; }, [](midi::Handle) { return answer; },
        [](midi::Handle) -> uint32_t { return 0; }};
    struct Command {
        std::vector<const char*> fields;
        int32_t on_failure;
    };
    const Command commands[] = {{{"SONG", "C;10 R;10 D;10"}, 36}, {{"ON", "60"}, 36}, {{"OFF"}, 36},
                                {{"60", "10"}, 36},            {{"R", "10"}, 0},    {{"INSTRUMENT", "5"}, 0}};
    // With kResultError every command still returns 0. With kResultWriteFailed the commands that
    // send return 36, while R and INSTRUMENT send nothing and keep 0.
    for (uint32_t result : {uint32_t{midi::kResultError}, uint32_t{midi::kResultWriteFailed}}) {
        for (const Command& c : commands) {
            SetUp();
            midi::use_output(&kAnswering);
            answer = 0;
            ASSERT_EQ(run({"OPEN"}), 0);
            answer = result;
            EXPECT_EQ(run(c.fields), result == midi::kResultWriteFailed ? c.on_failure : 0)
                << c.fields[0] << " answered " << result;
        }
    }
}

TEST_F(MidiHandler, UnloadClosesWithoutReset) {
    ASSERT_EQ(run({"OPEN"}), 0);
    ASSERT_EQ(run({"ON", "60"}), 0);
    // Unload records only the close, with no reset, even though a note is still on. A second
    // unload adds nothing, so the count stays at four.
    midi::unload();
    EXPECT_EQ(events(), "open@0 | C0 00 00@0 | 90 3C 7F@0 | close@0");
    EXPECT_FALSE(midi::settings().open);
    midi::unload();  // nothing more when nothing is open
    EXPECT_EQ(midi::recorder::count(), 4u);
}

TEST_F(MidiHandler, OpenHandsOnTheFirstHostValue) {
    // The recorder does not keep the callback value; the frame's kept value
    // is what the handler reads.
    EXPECT_EQ(plug::first_host_value(), 0x1234u);
    // OPEN succeeds with the host value kept by Init in SetUp.
    EXPECT_EQ(run({"OPEN"}), 0);
}

TEST_F(MidiHandler, FunctionAnswerIsTheDefault) {
    // A zeroed block gives an empty answer and leaves status 7. The next command sets the status
    // back to 0.
    char block[512] = {};
    EXPECT_STREQ(FuncProc(block), "");
    EXPECT_EQ(StatProc(), 7);
    EXPECT_EQ(run({"OFF"}), 0);
}

// The system's output on Linux, as chosen by PLUGKIT_MIDI. Only choices
// that give the same answer on every machine are tried here.
TEST_F(MidiHandler, EnvironmentChoosesTheLinuxOutput) {
    // With no output set, OPEN picks the system output from PLUGKIT_MIDI. An unknown port or
    // "none" gives 33, and a malformed value or a path that cannot be used gives 36. None of them
    // leaves the device open.
    midi::use_output(nullptr);
    const struct {
        const char* value;
        int32_t status;
    } cases[] = {
        {"none", 33},
        {"alsa:no such port anywhere", 33},
        {"synth:/nonexistent/soundfont.sf2", 36},
        {"speakers", 36},
        {"none:x", 36},
        {"alsax", 36},
        {"record:/nonexistent/dir/log", 36},
    };
    for (const auto& c : cases) {
        setenv("PLUGKIT_MIDI", c.value, 1);
        EXPECT_EQ(run({"OPEN"}), c.status) << c.value;
        EXPECT_FALSE(midi::settings().open) << c.value;
    }

    const std::string log = ::testing::TempDir() + "/midi_record.log";
    // The old log is removed first, so the check reads only this run's lines.
    std::remove(log.c_str());
    setenv("PLUGKIT_MIDI", ("record:" + log).c_str(), 1);
    EXPECT_EQ(run({"OPEN"}), 0);
    EXPECT_EQ(run({"CHANNEL", "2"}), 0);
    EXPECT_EQ(run({"A_1", "20"}), 0);
    EXPECT_EQ(run({"CLOSE"}), 0);
    unsetenv("PLUGKIT_MIDI");
    std::ifstream in(log);
    std::string line, kinds;
    while (std::getline(in, line)) kinds += line.substr(line.find(' ') + 1) + "|";
    EXPECT_EQ(kinds, "open|msg C2 00 00|msg 92 45 7F|reset|close|");
}

}  // namespace
