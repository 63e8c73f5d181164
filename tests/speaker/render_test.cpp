// The speaker's WAV backend end to end: plughost plays a song into
// PLUGKIT_SPEAKER=wav:FILE, and the file is read back and measured.
//
// The file holds the model's line through a DC-blocking high-pass
// (emulated.h); the line itself is recovered exactly by undoing the filter
// with the model's own constants, so every edge of the square wave is found
// to the sample: a tone starts with a rising edge at its onset, and ends with
// the line falling (at the tone's end, or earlier by at most half a period
// when the line was low already: a speaker cannot show that).
//
// The file's first sample is plughost's start (the run's time origin), so
// every onset is counted from the start of the file, in real time as under
// --fast. Each file is also read by Python's wave module (an independent
// reader), and its header sizes are held to the file's size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio.h"
#include "emulated.h"

namespace {

constexpr double kRate = speaker::EmulatedSpeaker::kSampleRate;
constexpr double kDcPole = speaker::EmulatedSpeaker::kDcPole;
constexpr double kLevel = speaker::EmulatedSpeaker::kLevel;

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

// The file as a reader finds it: its header sizes against its size (a
// 44-byte header, then exactly the data it counts), and Python's wave
// module reading every frame the header counts.
void expect_whole_file(const std::string& wav, const audio::Pcm& pcm) {
    std::ifstream in(wav, std::ios::binary);
    unsigned char header[44] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    ASSERT_TRUE(in) << wav;
    auto le32 = [&](int at) {
        return static_cast<uint64_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                     static_cast<uint32_t>(header[at + 3]) << 24);
    };
    const uint64_t size = std::filesystem::file_size(wav);
    EXPECT_EQ(le32(4), size - 8) << "RIFF size";
    EXPECT_EQ(le32(40), size - 44) << "data size";
    EXPECT_EQ(le32(40), 2 * pcm.samples.size());
    // Python's wave: the frame count from the header, and every frame read.
    if (access(PYTHON, X_OK) != 0) GTEST_SKIP() << "no " << PYTHON << " (Debian's python3)";
    const std::string command = std::string(PYTHON) +
                                " -c \"import sys, wave; w = wave.open(sys.argv[1]); "
                                "n = w.getnframes(); sys.exit(0 if len(w.readframes(n)) == 2 * n "
                                "and n == int(sys.argv[2]) else 1)\" " +
                                wav + " " + std::to_string(pcm.samples.size());
    EXPECT_EQ(std::system(command.c_str()), 0) << "Python's wave does not read " << wav;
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
    expect_whole_file(wav, pcm);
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

// Real time against --fast, each onset counted from the start of its file.
// The --fast file is exact (held to 1 ms of the score here too); a real-time
// run is never early, and late by however long the system takes to wake the
// process: well under 1 ms on an idle machine, 13 ms on this shared one at a
// load of 10, 40 ms with the cores oversubscribed twice. It is held to
// 100 ms late, and the script's waits and rests are all longer than that, so
// a lost one (early) or a doubled one (late by 250 ms) fails on its side.
TEST(SpeakerWav, FastAndRealTimeGiveTheSameOnsets) {
    const char kSlowSong[] =
        "wait 150\n"
        "load speaker\n"
        "speaker SONG \"C_1;200 R;250 A_1;300 R;250 E_2;250\"\n"
        "speaker R 250\n"
        "speaker 1000 120\n"
        "wait 250\n";
    const std::vector<Expected> want = {{150, 200, timer_hz(261)},
                                        {600, 300, timer_hz(440)},
                                        {1150, 250, timer_hz(659)},
                                        {1650, 120, timer_hz(1000)}};
    const std::string fast = temp_path("fast.wav");
    const std::string real = temp_path("real.wav");
    ASSERT_EQ(play(kSlowSong, fast, true), 0);
    ASSERT_EQ(play(kSlowSong, real, false), 0);
    audio::Pcm a, b;
    std::string error;
    ASSERT_TRUE(audio::read_wav(fast, &a, &error)) << error;
    ASSERT_TRUE(audio::read_wav(real, &b, &error)) << error;
    expect_whole_file(real, b);
    expect_song(tones_of(a), want, 0.0);
    const std::vector<Tone> ta = tones_of(a);
    const std::vector<Tone> tb = tones_of(b);
    ASSERT_EQ(tb.size(), ta.size());
    constexpr double kWakeLatencyMs = 100.0;
    for (std::size_t i = 0; i < ta.size(); ++i) {
        EXPECT_GE(tb[i].onset_ms, ta[i].onset_ms - 1.0) << "tone " << i << " early";
        EXPECT_LE(tb[i].onset_ms, ta[i].onset_ms + kWakeLatencyMs) << "tone " << i << " late";
        EXPECT_NEAR(tb[i].hz, ta[i].hz, ta[i].hz * 0.005) << "tone " << i;
    }
}

TEST(SpeakerWav, CompleteAfterAFailedCommandStopsTheScript) {
    const std::string wav = temp_path("stopped.wav");
    // --strict stops at the failed command; the plug-in is unloaded and the
    // file holds the script up to there: both tones of the song and the
    // rest, and nothing of the note after the failure.
    EXPECT_EQ(play("load speaker\nspeaker SONG \"A_1;100 R;50 C_2;100\"\nspeaker R 30\n"
                   "speaker ON 5\nspeaker C 100\n",
                   wav, true),
              1);
    audio::Pcm pcm;
    std::string error;
    ASSERT_TRUE(audio::read_wav(wav, &pcm, &error)) << error;
    expect_whole_file(wav, pcm);
    EXPECT_NEAR(pcm.seconds(), 0.28, 1.0 / kRate);
    expect_song(tones_of(pcm), {{0, 100, timer_hz(440)}, {150, 100, timer_hz(523)}}, 0.0);
}

}  // namespace
