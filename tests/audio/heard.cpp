// Whether a raw recording holds a song, not only the silence a sound driver
// writes while its device is open (SDL's "disk" driver does):
//
//   audio_heard FILE FORMAT CHANNELS RATE FIRST_HZ
//
// FILE holds headerless samples (FORMAT s16, f32 or u8). The recording must
// hold at least a second of sound, and its first tone must be at FIRST_HZ
// within 3 %. Prints what it heard; exit status 0 when both hold, 1 when not,
// 2 when the file cannot be read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio.h"

namespace {

constexpr double kLevel = 0.01;        // about -40 dBFS: the songs are far louder
constexpr double kWindowS = 0.02;
constexpr double kLeastSoundS = 1.0;   // the examples' songs sound for 2 s and more
constexpr double kPitchTolerance = 0.03;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FILE s16|f32|u8 CHANNELS RATE FIRST_HZ\n", argv[0]);
        return 2;
    }
    const std::string format_name = argv[2];
    audio::SampleFormat format = audio::SampleFormat::s16;
    if (format_name == "f32") {
        format = audio::SampleFormat::f32;
    } else if (format_name == "u8") {
        format = audio::SampleFormat::u8;
    } else if (format_name != "s16") {
        std::fprintf(stderr, "%s: unknown sample format %s\n", argv[0], argv[2]);
        return 2;
    }
    const int channels = std::atoi(argv[3]);
    const int rate = std::atoi(argv[4]);
    const double first_hz = std::atof(argv[5]);
    audio::Pcm pcm;
    std::string error;
    if (channels <= 0 || rate <= 0 || first_hz <= 0 ||
        !audio::read_raw(argv[1], format, channels, rate, &pcm, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.empty() ? "bad arguments" : error.c_str());
        return 2;
    }

    double sounding = 0;
    for (double t = 0; t + kWindowS <= pcm.seconds(); t += kWindowS)
        if (audio::rms(audio::slice(pcm, t, kWindowS)) > kLevel) sounding += kWindowS;
    const double start = audio::onset(pcm, kLevel);
    const double pitch = start >= 0 ? audio::estimate_pitch(audio::slice(pcm, start + 0.03, 0.15)) : 0;
    std::printf("%.2f s recorded, %.2f s of it sound, the first tone at %.1f Hz (%.1f Hz wanted)\n",
                pcm.seconds(), sounding, pitch, first_hz);
    const bool ok = sounding >= kLeastSoundS && pitch > first_hz * (1 - kPitchTolerance) &&
                    pitch < first_hz * (1 + kPitchTolerance);
    return ok ? 0 : 1;
}
