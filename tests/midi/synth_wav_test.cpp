// The embedded synthesizer rendered into a WAV file (PLUGKIT_MIDI=wav:FILE)
// through plughost --fast: 16-bit stereo at 44.1 kHz, each note of the song
// at its pitch where the score puts it, silence after the reset, and the
// release after CLOSE or unload.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "audio.h"

namespace {

std::string render(const std::string& name, const std::string& script_text) {
    const std::string wav = std::string(WORK_DIR) + "/synth_wav_" + name + ".wav";
    const std::string script = wav + ".phs";
    std::ofstream(script) << script_text;
    std::remove(wav.c_str());
    const std::string command =
        "PLUGKIT_MIDI=wav:" + wav + " \"" + PLUGHOST + "\" -q --strict --fast " + script;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return wav;
}

TEST(MidiSynthWav, EachNoteAtItsPitch) {
    const std::string wav = render("song",
                                   "load midi\n"
                                   "midi OPEN\n"
                                   "midi SONG \"C_1;400 R;300 A_1;400 R;300 E_2;400\"\n"
                                   "midi R 700\n"
                                   "midi CLOSE\n");

    // The header says what the samples are.
    std::ifstream in(wav, std::ios::binary);
    char header[44] = {};
    in.read(header, sizeof header);
    ASSERT_TRUE(in);
    EXPECT_EQ(header[22], 2);                                  // channels
    EXPECT_EQ(static_cast<unsigned char>(header[24]) | static_cast<unsigned char>(header[25]) << 8,
              44100);                                          // rate
    EXPECT_EQ(header[34], 16);                                 // bits
    EXPECT_EQ(header[20], 1);                                  // PCM

    audio::Pcm pcm;
    std::string error;
    ASSERT_TRUE(audio::read_wav(wav, &pcm, &error)) << error;
    // The whole song and the last rest; by then everything has died away, so
    // the release adds one quiet block (1024 frames) and no more.
    EXPECT_GE(pcm.seconds(), 2.5);
    EXPECT_LE(pcm.seconds(), 2.5 + 1024.0 / 44100 + 1e-9);

    struct Note {
        double start_s, hz;
    } notes[] = {{0.0, 261.63}, {0.7, 440.0}, {1.4, 659.26}};
    for (const Note& n : notes) {
        const audio::Pcm body = audio::slice(pcm, n.start_s + 0.05, 0.3);
        EXPECT_GT(audio::rms(body), 0.01) << n.hz;
        EXPECT_NEAR(audio::estimate_pitch(body), n.hz, n.hz * 0.01) << "note at " << n.start_s;
    }
    // Nothing sounds before the first note's onset, and the reverb has died
    // away 400 ms after the last reset.
    EXPECT_NEAR(audio::onset(pcm), 0.0, 0.005);
    EXPECT_TRUE(audio::is_silent(audio::slice(pcm, 2.2, 0.3)));
}

// A note still sounds at CLOSE, or at unload without CLOSE: the file goes
// on past that moment with the note's release, which dies away, and ends
// quiet: its last 10 ms below 1 % of the song's peak, within 3 s.
TEST(MidiSynthWav, EndsWithTheRelease) {
    struct Case {
        const char* name;
        const char* ending;
    } cases[] = {{"close", "midi CLOSE\n"}, {"unload", "unload midi\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = render(std::string("release_") + c.name,
                                       std::string("load midi\nmidi OPEN\nmidi ON C_1\nmidi ON E_1\n"
                                                   "wait 600\n") + c.ending);
        audio::Pcm pcm;
        std::string error;
        ASSERT_TRUE(audio::read_wav(wav, &pcm, &error)) << error;
        const double end_s = 0.6;  // the script's CLOSE or unload
        const double peak = audio::peak(pcm);
        ASSERT_GT(peak, 0.05);
        EXPECT_GT(pcm.seconds(), end_s + 0.05);
        EXPECT_LE(pcm.seconds(), end_s + 3.0);
        // The release: the chord still sounds just after the end, at its pitch.
        const audio::Pcm after = audio::slice(pcm, end_s, 0.05);
        EXPECT_GT(audio::peak(after), 0.2 * peak);
        // Then it dies away, and the file ends quiet.
        const audio::Pcm last = audio::slice(pcm, pcm.seconds() - 0.01, 0.01);
        EXPECT_LT(audio::peak(last), 0.01 * peak) << "last 10 ms against the peak " << peak;
    }
}

// OPEN again while the release of the first CLOSE still sounds: the file
// goes on at the script's time, the release mixed with what comes next, so
// the next note is heard when the script plays it.
TEST(MidiSynthWav, OpenAgainDuringTheReleaseKeepsTheTime) {
    const std::string wav = render("reopen",
                                   "load midi\nmidi OPEN\nmidi ON C_1\nwait 300\nmidi CLOSE\n"
                                   "wait 50\nmidi OPEN\nwait 100\nmidi E_2 300\nmidi CLOSE\n");
    audio::Pcm pcm;
    std::string error;
    ASSERT_TRUE(audio::read_wav(wav, &pcm, &error)) << error;
    // The release of C_1 (about 0.4 s) sounds on past the CLOSE at 300 ms and
    // through the second OPEN at 350 ms.
    EXPECT_GT(audio::rms(audio::slice(pcm, 0.4, 0.04)), 0.01);
    // E_2 starts at 450 ms, over that release: its attack is far louder.
    const double from = 0.43;
    const double start = from + audio::onset(audio::slice(pcm, from, 0.2), 0.03, 0.001);
    EXPECT_GE(start, 0.45 - 0.001);
    EXPECT_LE(start, 0.45 + 0.005);
    EXPECT_NEAR(audio::estimate_pitch(audio::slice(pcm, 0.55, 0.15)), 659.26, 6.6);
}

}  // namespace
