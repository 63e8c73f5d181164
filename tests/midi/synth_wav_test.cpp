// The embedded synthesizer rendered into a WAV file (PLUGKIT_MIDI=wav:FILE)
// through plughost --fast: 16-bit stereo at 44.1 kHz, each note of the song
// at its pitch where the score puts it, silence after the reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "audio.h"

namespace {

TEST(MidiSynthWav, EachNoteAtItsPitch) {
    const std::string wav = std::string(WORK_DIR) + "/synth_wav_test.wav";
    const std::string script = wav + ".phs";
    std::ofstream(script) << "load midi\n"
                             "midi OPEN\n"
                             "midi SONG \"C_1;400 R;300 A_1;400 R;300 E_2;400\"\n"
                             "midi R 700\n"
                             "midi CLOSE\n";
    std::remove(wav.c_str());
    const std::string command =
        "PLUGKIT_MIDI=wav:" + wav + " \"" + PLUGHOST + "\" -q --strict --fast " + script;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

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
    EXPECT_NEAR(pcm.seconds(), 2.5, 0.001);  // the whole song and the last rest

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

}  // namespace
