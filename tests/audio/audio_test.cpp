// The audio checks themselves: pitch of known signals, levels, WAV round trip.
#include "audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

// `seconds` of a sum of harmonics of `hz`, amplitudes given per harmonic.
audio::Pcm tone(double hz, std::initializer_list<double> harmonics, double seconds = 0.3,
                int rate = 44100) {
    audio::Pcm pcm;
    pcm.sample_rate = rate;
    // 0.3 s at 44100 Hz is 13230 samples.
    const auto n = static_cast<std::size_t>(seconds * rate);
    pcm.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        int k = 1;
        // The k-th amplitude applies to k × hz, so {0.25, 1.0} puts the louder partial at twice
        // the frequency.
        for (double a : harmonics) v += a * std::sin(2 * kPi * hz * k++ * static_cast<double>(i) / rate);
        // Scaling by 0.3 keeps the four-harmonic tone, whose amplitudes sum to 2.15, within 0.645
        // of zero.
        pcm.samples[i] = static_cast<float>(0.3 * v);
    }
    return pcm;
}

audio::Pcm square(double hz, double seconds = 0.3, int rate = 44100) {
    audio::Pcm pcm;
    pcm.sample_rate = rate;
    const auto n = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < n; ++i) {
        // The phase within a cycle comes from `fmod`; the first half of each cycle is +0.5 and the
        // second half -0.5.
        pcm.samples.push_back(std::fmod(static_cast<double>(i) * hz / rate, 1.0) < 0.5 ? 0.5f : -0.5f);
    }
    return pcm;
}

TEST(AudioPitch, FindsTheFundamentalOfSinesSquaresAndHarmonicRichTones) {
    EXPECT_NEAR(audio::estimate_pitch(tone(261.63, {1.0})), 261.63, 0.5);
    EXPECT_NEAR(audio::estimate_pitch(tone(65.0, {1.0})), 65.0, 0.3);
    EXPECT_NEAR(audio::estimate_pitch(tone(1975.0, {1.0})), 1975.0, 10.0);
    EXPECT_NEAR(audio::estimate_pitch(square(440.0)), 440.0, 2.0);
    // 37 Hz is below the default 40 Hz floor, so 30 Hz is passed in, which raises `max_tau` to
    // 1470 and needs 2942 samples.
    EXPECT_NEAR(audio::estimate_pitch(square(37.0, 0.5), 30.0), 37.0, 0.5);
    // The second harmonic much louder than the fundamental, as in a piano's
    // middle C: the fundamental is still what is found.
    EXPECT_NEAR(audio::estimate_pitch(tone(261.63, {0.25, 1.0, 0.6, 0.3})), 261.63, 1.0);
}

TEST(AudioPitch, SilenceAndNoiseHaveNoPitch) {
    audio::Pcm quiet;
    quiet.sample_rate = 44100;
    // 11025 zeros have an RMS below 1e-4, so `estimate_pitch` returns before searching.
    quiet.samples.assign(44100 / 4, 0.0f);
    EXPECT_EQ(audio::estimate_pitch(quiet), 0.0);

    audio::Pcm noise = quiet;
    uint32_t seed = 12345;
    for (float& s : noise.samples) {
        seed = seed * 1664525u + 1013904223u;
        // The signed value divided by 2^32 lies within -0.5 .. 0.5.
        s = static_cast<float>(static_cast<int32_t>(seed) / 4294967296.0);
    }
    EXPECT_EQ(audio::estimate_pitch(noise), 0.0);
}

TEST(AudioLevel, SilenceOnsetAndRms) {
    audio::Pcm pcm = tone(440.0, {1.0}, 0.2);
    audio::Pcm padded;
    padded.sample_rate = pcm.sample_rate;
    padded.samples.assign(4410, 0.0f);  // 100 ms of silence first
    padded.samples.insert(padded.samples.end(), pcm.samples.begin(), pcm.samples.end());

    // Onset windows are 220 samples long. The window starting at sample 4400 holds 210 tone
    // samples, so the onset reads 4400/44100 ≈ 0.0998 s.
    EXPECT_NEAR(audio::onset(padded), 0.1, 0.006);
    EXPECT_TRUE(audio::is_silent(audio::slice(padded, 0.0, 0.1)));
    EXPECT_FALSE(audio::is_silent(padded));
    // A sine of amplitude 0.3 has an RMS of 0.3/√2 ≈ 0.212.
    EXPECT_NEAR(audio::rms(pcm), 0.3 / std::sqrt(2.0), 0.002);
    EXPECT_NEAR(audio::peak(pcm), 0.3, 0.002);
    // 13230 samples in all; from 0.25 s (sample 11025) to the end is 2205 samples, or 0.05 s.
    EXPECT_NEAR(audio::slice(padded, 0.25, 10.0).seconds(), 0.05, 0.001);
}

TEST(AudioFiles, WavRoundTripAndRawStereo) {
    const std::string wav = ::testing::TempDir() + "/audio_test.wav";
    audio::Pcm pcm = tone(330.0, {1.0}, 0.1, 22050);
    ASSERT_TRUE(audio::write_wav(wav, pcm));
    audio::Pcm back;
    std::string error;
    ASSERT_TRUE(audio::read_wav(wav, &back, &error)) << error;
    EXPECT_EQ(back.sample_rate, 22050);
    ASSERT_EQ(back.samples.size(), pcm.samples.size());
    // Writing scales by 32767 while reading divides by 32768, so the value returns only within
    // about 2e-5.
    EXPECT_NEAR(back.samples[100], pcm.samples[100], 1e-4);

    // Stereo float frames: left 0.5, right -0.25 mix to 0.125.
    const std::string raw = ::testing::TempDir() + "/audio_test.raw";
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const float frames[4] = {0.5f, -0.25f, 0.5f, -0.25f};
    // `fwrite` writes floats in host byte order while `read_raw` decodes little-endian, so this
    // case holds on a little-endian host.
    std::fwrite(frames, sizeof frames, 1, f);
    std::fclose(f);
    // 4 floats over 2 channels make 2 frames.
    ASSERT_TRUE(audio::read_raw(raw, audio::SampleFormat::f32, 2, 48000, &back, &error)) << error;
    ASSERT_EQ(back.samples.size(), 2u);
    EXPECT_FLOAT_EQ(back.samples[1], 0.125f);

    EXPECT_FALSE(audio::read_wav(raw, &back, &error));
    EXPECT_FALSE(audio::read_wav(::testing::TempDir() + "/missing.wav", &back, &error));
    // A file that lost its end while its header still counts it is refused.
    std::filesystem::resize_file(wav, std::filesystem::file_size(wav) - 10);
    EXPECT_FALSE(audio::read_wav(wav, &back, &error));
    EXPECT_NE(error.find("claims"), std::string::npos) << error;
}

}  // namespace
