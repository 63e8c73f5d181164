// The speaker's WAV backend end to end: plughost plays a song into
// PLUGKIT_SPEAKER=wav:FILE, and the file is read back and measured.
//
// The file holds the model's line through a DC-blocking high-pass
// (emulated.cpp); the line itself is recovered exactly by undoing the
// filter, so every edge of the square wave is found to the sample: a tone
// starts with a rising edge at its onset, and ends with the line falling (at
// the tone's end, or earlier by at most half a period when the line was low
// already: a speaker cannot show that).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kDcPole = 0.9974;  // emulated.cpp
constexpr double kLevel = 20000.0;

struct Tone {
    double onset_ms;
    double end_ms;  // the last falling edge
    double hz;
};

// In the test's build folder: other builds on the machine have their own.
std::string temp_path(const std::string& name) { return std::string(WORK_DIR) + "/render_" + name; }

// Runs `script` through plughost with PLUGKIT_SPEAKER=wav:`wav`; the exit status.
int play(const std::string& script_text, const std::string& wav, bool fast) {
    const std::string script = wav + ".phs";
    std::ofstream(script) << script_text;
    std::remove(wav.c_str());
    const std::string command = std::string("PLUGKIT_SPEAKER=wav:") + wav + " \"" + PLUGHOST +
                                "\" -q --strict" + (fast ? " --fast " : " ") + script;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The speaker line (0 low, 1 high) of each sample.
std::vector<double> line_of(const audio::Pcm& pcm) {
    std::vector<double> line(pcm.samples.size());
    double level = 0.0;
    double previous = 0.0;
    for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
        const double y = pcm.samples[i] * 32768.0;
        level += (y - kDcPole * previous) / kLevel;
        previous = y;
        line[i] = level;
    }
    return line;
}

// The tones: runs of edges with no gap longer than `gap_ms`.
std::vector<Tone> tones_of(const audio::Pcm& pcm, double gap_ms = 40.0) {
    const std::vector<double> line = line_of(pcm);
    std::vector<Tone> tones;
    bool high = false;
    double last_fall = -1.0;
    std::vector<double> rises;
    auto finish = [&] {
        if (rises.empty()) return;
        Tone t{rises.front(), last_fall, 0.0};
        if (rises.size() > 2) t.hz = 1000.0 * static_cast<double>(rises.size() - 1) / (rises.back() - rises.front());
        tones.push_back(t);
        rises.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const double ms = 1000.0 * static_cast<double>(i) / kRate;
        const bool now_high = high ? line[i] > 0.3 : line[i] > 0.7;
        if (now_high && !high) {
            if (!rises.empty() && ms - last_fall > gap_ms) finish();
            rises.push_back(ms);
        }
        if (!now_high && high) last_fall = ms;
        high = now_high;
    }
    finish();
    return tones;
}

struct Expected {
    double onset_ms, length_ms, hz;
};

void expect_song(const std::vector<Tone>& got, const std::vector<Expected>& want, double origin_ms) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Expected& w = want[i];
        const Tone& g = got[i];
        EXPECT_NEAR(g.onset_ms - origin_ms, w.onset_ms, 1.0) << "tone " << i;
        EXPECT_NEAR(g.hz, w.hz, w.hz * 0.005) << "tone " << i;
        // Ends within 1 ms of its end, or up to half a period before it.
        const double end = w.onset_ms + w.length_ms;
        EXPECT_LE(g.end_ms - origin_ms, end + 1.0) << "tone " << i;
        EXPECT_GE(g.end_ms - origin_ms, end - 500.0 / w.hz - 1.0) << "tone " << i;
    }
}

const char kSong[] =
    "load speaker\n"
    "speaker SONG \"C_1;200 R;100 A_1;300 R;150 E_2;250\"\n"
    "speaker R 100\n"
    "speaker 1000 120\n"
    "wait 200\n";
// The frequencies the timer makes from the table's whole hertz.
double timer_hz(double hz) { return 1193182.0 / std::floor(1193182.0 / hz); }
const std::vector<Expected> kWant = {
    {0, 200, timer_hz(261)}, {300, 300, timer_hz(440)}, {750, 250, timer_hz(659)},
    {1100, 120, timer_hz(1000)}};

TEST(SpeakerWav, SongAtPitchAndLengthRestsSilent) {
    const std::string wav = temp_path("song.wav");
    ASSERT_EQ(play(kSong, wav, true), 0);
    audio::Pcm pcm;
    std::string error;
    ASSERT_TRUE(audio::read_wav(wav, &pcm, &error)) << error;
    EXPECT_EQ(pcm.sample_rate, 48000);
    // The whole script: 1000 ms of song, 100 ms rest, 120 ms tone, 200 ms wait.
    EXPECT_NEAR(pcm.seconds(), 1.42, 0.001);
    expect_song(tones_of(pcm), kWant, 0.0);
    // The rests: silent once the high-pass has let go of the last edge.
    for (double rest_start : {200.0, 600.0, 1000.0}) {
        const audio::Pcm rest = audio::slice(pcm, (rest_start + 40) / 1000.0, 0.05);
        EXPECT_TRUE(audio::is_silent(rest, 0.003)) << "rest at " << rest_start << " ms, rms "
                                                   << audio::rms(rest);
    }
}

TEST(SpeakerWav, FastAndRealTimeGiveTheSameOnsets) {
    const std::string fast = temp_path("fast.wav");
    const std::string real = temp_path("real.wav");
    ASSERT_EQ(play(kSong, fast, true), 0);
    ASSERT_EQ(play(kSong, real, false), 0);
    audio::Pcm a, b;
    std::string error;
    ASSERT_TRUE(audio::read_wav(fast, &a, &error)) << error;
    ASSERT_TRUE(audio::read_wav(real, &b, &error)) << error;
    const std::vector<Tone> ta = tones_of(a);
    const std::vector<Tone> tb = tones_of(b);
    ASSERT_EQ(ta.size(), tb.size());
    ASSERT_FALSE(ta.empty());
    // The real-time file starts when the layer opened, a moment before the
    // song: onsets are compared from the first one. The --fast file is exact
    // (SongAtPitchAndLengthRestsSilent holds it to 1 ms of the score); a
    // real-time run is late by however long the system takes to wake the
    // process: well under 1 ms on an idle machine, 13 ms on this shared one
    // at a load of 10, 40 ms with the cores oversubscribed twice. The
    // real-time side is held to 100 ms, which tells a lost or doubled wait
    // from scheduling noise.
    constexpr double kWakeLatencyMs = 100.0;
    for (std::size_t i = 0; i < ta.size(); ++i) {
        EXPECT_NEAR(tb[i].onset_ms - tb[0].onset_ms, ta[i].onset_ms - ta[0].onset_ms,
                    kWakeLatencyMs)
            << "tone " << i;
        EXPECT_NEAR(tb[i].hz, ta[i].hz, ta[i].hz * 0.005) << "tone " << i;
    }
}

TEST(SpeakerWav, CompleteAfterAFailedCommandStopsTheScript) {
    const std::string wav = temp_path("stopped.wav");
    // --strict stops at the failed command; the plug-in is unloaded and the
    // file holds the song up to there.
    EXPECT_EQ(play("load speaker\nspeaker SONG \"A_1;100\"\nspeaker ON 5\nspeaker C 100\n", wav,
                   true),
              1);
    audio::Pcm pcm;
    std::string error;
    ASSERT_TRUE(audio::read_wav(wav, &pcm, &error)) << error;
    const std::vector<Tone> tones = tones_of(pcm);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].hz, timer_hz(440), 2.0);
}

}  // namespace
