// The note table, note lookup, cutting texts and songs, driven on a virtual
// clock by a voice that writes down what it is asked to do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "notation.h"
#include "plugframe.h"

// The frame links against one plug-in description; the note unit has none of
// its own, so its tests bring a bare one.
namespace plug {
// Tests the note unit's public calls: the note table and find_note, split_text's cutting of texts,
// and play_timed_note, start_held_note, play_song and rest. Each sound call runs against a
// LogVoice, which records every sound_on and sound_off with its virtual millisecond. Its clock
// moves only on a wait or on a sound_on that has been given a cost, so each expected log string
// fixes both the order of events and their timing. This bare plug-in description, named NOTES with
// zero fields, a size of 16 and null callbacks, is here only so the frame links.
const Plugin plugin = {"NOTES", 0, 16, nullptr, nullptr, nullptr, nullptr};
}  // namespace plug

namespace {

using notes::Column;

// Writes "on V@T", "off@T" (T in virtual milliseconds).
class LogVoice final : public notes::Voice {
public:
    // Entries are kept in call order; text() joins them into the strings the tests compare.
    std::vector<std::string> log;
    // Virtual clock in nanoseconds, starting at 0. Only sound_on, through its costs, and
    // wait_until_ns move it.
    int64_t now = 0;
    int64_t on_cost_ns = 0;        // time that each sound_on takes
    int64_t first_on_cost_ns = 0;  // extra time that the first sound_on takes

    void sound_on(uint16_t value) override {
        log.push_back("on " + std::to_string(value) + "@" + std::to_string(now / 1000000));
        // The cost is added after the entry is written, so the "on" entry shows the time before
        // the stall and the next event shows the time after it. log.size() is 1 only when this
        // entry is the first in the log, so first_on_cost_ns is charged once.
        now += on_cost_ns + (log.size() == 1 ? first_on_cost_ns : 0);
    }
    // Stopping a sound costs no virtual time.
    void sound_off() override { log.push_back("off@" + std::to_string(now / 1000000)); }
    int64_t now_ns() override { return now; }
    // The clock never runs backwards. A deadline that has already passed leaves it unchanged,
    // which is how a stall shows up as a late "off".
    void wait_until_ns(int64_t deadline) override {
        if (deadline > now) now = deadline;
    }
    std::string text() const {
        std::string s;
        // Entries are separated by single spaces; an empty log gives "".
        for (const auto& e : log) s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

// The first 60 entries are five octaves of twelve sharps, and the suffix picks the octave, with
// "_0" starting at MIDI 36 and the bare name at 48. For example, k=2, p=1 is entry 25, "Cp_1",
// MIDI 61. The 25 flats follow, for 85 entries in all.
TEST(NoteTable, MidiColumnFollowsTheOctavesAndFlatsMatchTheirSharps) {
    const char* pitches[] = {"C", "Cp", "D", "Dp", "E", "F", "Fp", "G", "Gp", "A", "Ap", "B"};
    const char* suffixes[] = {"_0", "", "_1", "_2", "_3"};
    ASSERT_EQ(notes::kNoteCount, 85u);
    for (int k = 0; k < 5; ++k) {
        for (int p = 0; p < 12; ++p) {
            const notes::NoteEntry& e = notes::kNoteTable[k * 12 + p];
            EXPECT_EQ(std::string(e.name), std::string(pitches[p]) + suffixes[k]);
            EXPECT_EQ(e.midi_note, 36 + 12 * k + p) << e.name;
        }
    }
    const char* flats[][2] = {{"Db", "Cp"}, {"Eb", "Dp"}, {"Gb", "Fp"}, {"Ab", "Gp"}, {"Bb", "Ap"}};
    for (int k = 0; k < 5; ++k) {
        for (int f = 0; f < 5; ++f) {
            // Flats sit after all sharps, five per octave. "Eb_2" (k=3, f=1) is at 60 + 15 + 1 =
            // 76.
            const notes::NoteEntry& flat = notes::kNoteTable[60 + k * 5 + f];
            EXPECT_EQ(std::string(flat.name), std::string(flats[f][0]) + suffixes[k]);
            const std::string sharp_name = std::string(flats[f][1]) + suffixes[k];
            // A flat must give exactly its sharp's MIDI note and frequency, so each one is checked
            // against the entry that find_note returns for the sharp.
            const notes::NoteEntry* sharp = notes::find_note(sharp_name.c_str());
            ASSERT_NE(sharp, nullptr);
            EXPECT_EQ(flat.midi_note, sharp->midi_note) << flat.name;
            EXPECT_EQ(flat.hertz, sharp->hertz) << flat.name;
        }
    }
}

TEST(NoteTable, FrequenciesAreTheTablesOwnWholeHertz) {
    // Near equal temperament everywhere (catches a slipped digit) ...
    for (const notes::NoteEntry& e : notes::kNoteTable) {
        // Equal temperament with MIDI 69 at 440 Hz. For MIDI 60 this gives about 261.63, and the
        // table's 261 lies well inside the 2.5% band.
        const double exact = 440.0 * std::pow(2.0, (e.midi_note - 69) / 12.0);
        EXPECT_NEAR(e.hertz, exact, exact * 0.025) << e.name;
    }
    // ... and the table's odd values kept as they are.
    const std::pair<const char*, uint16_t> odd[] = {
        {"D", 149}, {"Fp", 189}, {"Gb", 189}, {"C_1", 261}, {"B_3", 1975}, {"A_1", 440}, {"C_0", 65}};
    for (const auto& [name, hertz] : odd) {
        ASSERT_NE(notes::find_note(name), nullptr) << name;
        EXPECT_EQ(notes::find_note(name)->hertz, hertz) << name;
    }
}

// find_note takes only a whole table name, in any letter case. It does no trimming and accepts no
// trailing text, numbers, "R", flats the table lacks (Cb, Fb), sharps on E or B, or octaves past
// _3.
TEST(FindNote, MatchesWholeNamesInAnyLetterCase) {
    const std::pair<const char*, int> cases[] = {
        {"C", 48},    {"c", 48},     {"cP_1", 61},  {"CP_1", 61}, {"bb_3", 94}, {"Db", 49},
        {"a_1", 69},  {"B_0", 47},   {"Cb", -1},    {"Ep", -1},   {"Bp", -1},   {"Fb_1", -1},
        {"C_4", -1},  {"C_", -1},    {" C", -1},    {"C ", -1},   {"C\t", -1},  {"", -1},
        {"Cp_1x", -1}, {"H", -1},    {"R", -1},     {"60", -1}};
    for (const auto& [text, midi] : cases) {
        const notes::NoteEntry* e = notes::find_note(text);
        // A negative MIDI value marks a word that must find nothing.
        if (midi < 0) {
            EXPECT_EQ(e, nullptr) << '"' << text << '"';
        } else {
            ASSERT_NE(e, nullptr) << '"' << text << '"';
            EXPECT_EQ(e->midi_note, midi) << text;
        }
    }
}

// Turns the segments into strings. The EXPECT_TRUE inside makes a refused split fail the calling
// test.
std::vector<std::string> split(const char* text, char separator) {
    notes::Segments segments;
    EXPECT_TRUE(notes::split_text(plug::Text{text, std::strlen(text)}, separator, segments));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < segments.count; ++i) {
        out.emplace_back(segments.items[i].data, segments.items[i].size);
    }
    return out;
}

// A separator ends a segment and empty segments are kept, but one final separator adds no empty
// segment. "C;;" gives "C" and "", and an empty text gives none. Only the given separator splits,
// so a tab stays inside a segment.
TEST(SplitText, EmptySegmentsAndTheTrailingSeparator) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split("C;100", ';'), (V{"C", "100"}));
    EXPECT_EQ(split("C;", ';'), (V{"C"}));
    EXPECT_EQ(split(";100", ';'), (V{"", "100"}));
    EXPECT_EQ(split("C;;100", ';'), (V{"C", "", "100"}));
    EXPECT_EQ(split("C;100;x", ';'), (V{"C", "100", "x"}));
    EXPECT_EQ(split("C;;", ';'), (V{"C", ""}));
    EXPECT_EQ(split("", ';'), V{});
    EXPECT_EQ(split("a;1  b;2", ' '), (V{"a;1", "", "b;2"}));
    EXPECT_EQ(split(" a;1", ' '), (V{"", "a;1"}));
    EXPECT_EQ(split("a;1 ", ' '), (V{"a;1"}));
    EXPECT_EQ(split("a\tb", ' '), (V{"a\tb"}));
}

// 511 spaces give 511 empty segments, the last space adding none. One more than kMaxSegments is
// refused, and the count is left at the cap.
TEST(SplitText, ABlockFullOfSeparatorsFitsAndMoreIsRefused) {
    std::string text(511, ' ');
    notes::Segments segments;
    EXPECT_TRUE(notes::split_text(plug::Text{text.data(), text.size()}, ' ', segments));
    EXPECT_EQ(segments.count, 511u);
    text.assign(notes::kMaxSegments + 1, ' ');
    EXPECT_FALSE(notes::split_text(plug::Text{text.data(), text.size()}, ' ', segments));
    EXPECT_EQ(segments.count, notes::kMaxSegments);
}

// A note is a table name or an integer in text_to_int's form, cut to 16 bits: -1 sends 65535, and
// 65596 sends 65596 - 65536 = 60. The duration may have leading spaces but no trailing ones. A
// fresh voice per case restarts the clock at 0.
TEST(PlayTimedNote, NumbersNamesAndDurationsThatDoNotConvert) {
    // Notes that sound (status 0): what the MIDI column sends, and when.
    const struct {
        const char* note;
        const char* duration;
        const char* log;
    } sounding[] = {
        {"C_1", "500", "on 60@0 off@500"},   {"c", "0", "on 48@0 off@0"},
        {"60", "1000", "on 60@0 off@1000"},  {"$3C", "10", "on 60@0 off@10"},
        {"-1", "100", "on 65535@0 off@100"}, {"65596", "5", "on 60@0 off@5"},
        {"200", "100", "on 200@0 off@100"},  {"C", " 5", "on 48@0 off@5"},
    };
    for (const auto& c : sounding) {
        LogVoice voice;
        EXPECT_EQ(notes::play_timed_note(voice, Column::midi_note, c.note, c.duration), 0)
            << c.note << " " << c.duration;
        EXPECT_EQ(voice.text(), c.log) << c.note << " " << c.duration;
    }
    // Refused with nothing sent: the status, 14 or 25.
    const struct {
        const char* note;
        const char* duration;
        int32_t status;
    } refused[] = {
        {"60", "abc", 14},
        {"60", "-5", 14},  // a negative duration counts as one that does not convert
        {"C", "abc", 25}, {"C", "-1", 25}, {"C", "5 ", 25},
        {"H", "100", 14}, {"H", "abc", 14}, {"C\t", "100", 14},
    };
    for (const auto& c : refused) {
        LogVoice voice;
        EXPECT_EQ(notes::play_timed_note(voice, Column::midi_note, c.note, c.duration), c.status)
            << c.note << " " << c.duration;
        EXPECT_EQ(voice.text(), "") << c.note << " " << c.duration;
    }
    LogVoice voice;
    // In the hertz column a name sends the table's hertz and a number is sent as given. The second
    // note starts at 20 because this voice's clock carries over.
    EXPECT_EQ(notes::play_timed_note(voice, Column::hertz, "a_1", "20"), 0);
    EXPECT_EQ(notes::play_timed_note(voice, Column::hertz, "37", "20"), 0);
    EXPECT_EQ(voice.text(), "on 440@0 off@20 on 37@20 off@40");
}

// The quick test that turns most unknown words away must never turn away a
// word that would sound.
TEST(MayBeNote, FalseOnlyForWordsThatNeverSound) {
    // may_be_note is a quick filter. If it says no, the call must give 14, and any word that
    // sounds must pass it, including ones with leading spaces.
    const char* words[] = {"C_1", "c", "Cp_1", "bb_3", "60", "$3C", "-1", "+5", "65596", "  12345",
                           "$FFFFFFFF", "-2147483647", "   C", "C_1X", "Cp_1x", "NOSUCHWORD", "SONGS",
                           "H", "", " ", "12345678901", "x1234", "\t12345"};
    for (const char* word : words) {
        LogVoice voice;
        const int32_t status = notes::play_timed_note(voice, Column::midi_note, word, "100");
        if (!notes::may_be_note(word)) {
            EXPECT_EQ(status, 14) << '"' << word << '"';
        }
        if (status == 0) {
            EXPECT_TRUE(notes::may_be_note(word)) << '"' << word << '"';
        }
    }
    EXPECT_FALSE(notes::may_be_note("NOSUCHWORD"));
    EXPECT_TRUE(notes::may_be_note("  12345"));
}

// A held note sends only sound_on, with no wait and no sound_off, so every entry is at 0. A word
// that is not a note gives 14 and sends nothing.
TEST(StartHeldNote, SoundsWithoutWaitOrEnd) {
    LogVoice voice;
    EXPECT_EQ(notes::start_held_note(voice, Column::midi_note, "A_1"), 0);
    EXPECT_EQ(notes::start_held_note(voice, Column::hertz, "A_1"), 0);
    EXPECT_EQ(notes::start_held_note(voice, Column::hertz, "-1"), 0);
    EXPECT_EQ(notes::start_held_note(voice, Column::hertz, "X"), 14);
    EXPECT_EQ(notes::start_held_note(voice, Column::hertz, ""), 14);
    EXPECT_EQ(voice.text(), "on 69@0 on 440@0 on 65535@0");
}

// One song with its expected status and voice log.
struct SongCase {
    const char* song;
    int32_t status;
    const char* log;
};

// A song is space-separated NOTE;MS segments, where R or r rests and a third field is ignored. An
// empty segment (a leading space, a double space, a missing part) gives 14. Notes already played
// stay in the log when a later segment fails, and an empty song gives 0 with nothing sent.
TEST(PlaySong, GrammarAndOrder) {
    const SongCase cases[] = {
        {"C;500", 0, "on 48@0 off@500"},
        {"c;500 cP_1;100", 0, "on 48@0 off@500 on 61@500 off@600"},
        {"60;500", 0, "on 60@0 off@500"},
        {"$3C;500", 0, "on 60@0 off@500"},
        {"60;abc", 14, ""},
        {"C;abc", 25, ""},
        {"H;100", 14, ""},
        {"C;500;x", 0, "on 48@0 off@500"},
        {"C;", 14, ""},
        {";500", 14, ""},
        {"C;;500", 14, ""},
        {" ;500", 14, ""},
        {"C; ", 14, ""},
        {"C", 14, ""},
        {"C;100 R;200 D;100", 0, "on 48@0 off@100 on 50@300 off@400"},
        {"r;200 D;100", 0, "on 50@200 off@300"},
        {"C;100  D;100", 14, "on 48@0 off@100"},
        {" C;100", 14, ""},
        {"C;100 ", 0, "on 48@0 off@100"},
        {"C;100  ", 14, "on 48@0 off@100"},
        {"-1;100", 0, "on 65535@0 off@100"},
        {"C\t;100", 14, ""},
        {" R;100", 14, ""},
        {"C;100 R;x D;100", 25, "on 48@0 off@100"},
        {"R;-1 D;100", 25, ""},
        {"C;100 D;-100", 25, "on 48@0 off@100"},
        {"C;100 E;50 H;1 G;100", 14, "on 48@0 off@100 on 52@100 off@150"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        LogVoice voice;
        EXPECT_EQ(notes::play_song(voice, Column::midi_note, c.song), c.status) << '"' << c.song << '"';
        EXPECT_EQ(voice.text(), c.log) << '"' << c.song << '"';
    }
}

// Each start costs 3 ms, yet each "off" lands on the song's running deadline (10, 20, then 30
// after the rest's silent 10 ms), not on start plus length. The final clock reads 40 ms.
TEST(PlaySong, WaitsFollowTheSongsDeadlineNotTheTimeSpentSending) {
    LogVoice voice;
    voice.on_cost_ns = 3 * 1000000;  // each note takes 3 ms to start
    EXPECT_EQ(notes::play_song(voice, Column::midi_note, "C;10 D;10 R;10 E;10"), 0);
    EXPECT_EQ(voice.text(), "on 48@0 off@10 on 50@10 off@20 on 52@30 off@40");
    EXPECT_EQ(voice.now, 40 * 1000000);

    // A stall longer than the allowed lag: the rest of the song keeps its
    // lengths instead of being squeezed to catch up.
    LogVoice stalled;
    // An 80 ms start makes C end at 80 instead of 10. D still gets its full 100 and ends at 180.
    stalled.on_cost_ns = 80 * 1000000;
    EXPECT_EQ(notes::play_song(stalled, Column::midi_note, "C;10 D;100"), 0);
    EXPECT_EQ(stalled.text(), "on 48@0 off@80 on 50@80 off@180");
}

// The first start costs an extra 30 ms, so C ends at 30, 20 ms behind. D (due 10..20) plays 5 ms
// to 35, E 5 ms to 40, F 5 ms to 45, and G 5 ms to 50, which is back on schedule. In the second
// song both rests shrink to nothing, so D plays its full 10 ms from 30.
TEST(PlaySong, LateNotesKeepHalfTheirLengthAndTheSongCatchesUp) {
    struct Case {
        const char* song;
        const char* log;
    } cases[] = {
        // The first note stalls 30 ms: each following note gives up at most
        // half its length until the schedule is met again (here at G's end).
        {"C;10 D;10 E;10 F;10 G;10",
         "on 48@0 off@30 on 50@30 off@35 on 52@35 off@40 on 53@40 off@45 on 55@45 off@50"},
        // A rest is shortened first, down to nothing.
        {"C;10 R;10 R;10 D;10 E;10", "on 48@0 off@30 on 50@30 off@40 on 52@40 off@50"},
    };
    for (const Case& c : cases) {
        LogVoice voice;
        voice.first_on_cost_ns = 30 * 1000000;
        EXPECT_EQ(notes::play_song(voice, Column::midi_note, c.song), 0) << c.song;
        EXPECT_EQ(voice.text(), c.log) << c.song;
    }
}

// rest waits the converted duration. "-1", or "$FFFFFFFF" (which converts to -1), or text that
// does not convert, gives 25 without moving the clock, and a rest never writes to the log.
TEST(Rest, WaitsOrReportsADurationThatDoesNotConvert) {
    LogVoice voice;
    EXPECT_EQ(notes::rest(voice, "250"), 0);
    EXPECT_EQ(voice.now, 250 * 1000000);
    EXPECT_EQ(notes::rest(voice, "abc"), 25);
    EXPECT_EQ(notes::rest(voice, "-1"), 25);
    EXPECT_EQ(notes::rest(voice, "$FFFFFFFF"), 25);
    EXPECT_EQ(voice.now, 250 * 1000000);
    EXPECT_TRUE(voice.log.empty());
}

}  // namespace
