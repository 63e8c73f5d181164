// Checks a recording of e2e_song.phs (SDL's "disk" driver, or the WAV backend):
//   A_1 for 500 ms, 300 ms of waiting, then SONG "40000;100 C;100":
//   the refused 40000 passes as 100 ms of silence, then C (131 Hz) for 100 ms.
// Usage: speaker_sound_check [--pitch-only | --exact] FILE
//   (FILE.wav, or raw 16-bit mono at 48 kHz)
//   --pitch-only  lengths printed, not checked (a device that does not play
//                 in real time)
//   --exact       the WAV that --fast renders on the virtual clock: every
//                 tone found by the edges of its square wave, to the
//                 sample, where the script puts it from the file's start
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio.h"

namespace {

int failures = 0;
bool timing_checked = true;

void check(bool ok, const char* what, double value) {
    std::printf("%-44s %10.3f  %s\n", what, value, ok ? "ok" : "FAILED");
    if (!ok) ++failures;
}

void check_timing(bool ok, const char* what, double value) {
    if (timing_checked) {
        check(ok, what, value);
    } else {
        std::printf("%-44s %10.3f  (not checked)\n", what, value);
    }
}

// Start of the first 10 ms window at or after `from` whose level is below
// `threshold`.
double quiet_from(const audio::Pcm& pcm, double from, double threshold) {
    for (double t = from; t + 0.01 <= pcm.seconds(); t += 0.002) {
        if (audio::rms(audio::slice(pcm, t, 0.01)) < threshold) return t;
    }
    return -1.0;
}

// The tones as runs of edges (a jump between two samples: the high-passed
// square wave's rising or falling edge) with no gap over 40 ms: the first
// and the last edge of each, in seconds. Before the file is silence.
struct Run {
    double first, last;
};
std::vector<Run> edge_runs(const audio::Pcm& pcm) {
    std::vector<Run> runs;
    double previous = 0.0;
    for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
        const double t = static_cast<double>(i) / pcm.sample_rate;
        if (std::fabs(pcm.samples[i] - previous) > 0.1) {
            if (runs.empty() || t - runs.back().last > 0.04) runs.push_back({t, t});
            runs.back().last = t;
        }
        previous = pcm.samples[i];
    }
    return runs;
}

// --exact: the script's times from the file's start (plughost's start), to
// within 1 ms. A tone's last edge is its end, or up to half a period before
// it (the line was low already when it stopped).
int check_exact(const audio::Pcm& pcm) {
    constexpr double kMs = 0.001;
    const std::vector<Run> runs = edge_runs(pcm);
    check(runs.size() == 2, "tones (A_1, C)", static_cast<double>(runs.size()));
    if (runs.size() != 2) return 1;
    const Run& a = runs[0];
    const Run& c = runs[1];
    check(std::fabs(a.first - 0.0) <= kMs, "A_1 starts at (s), 0.000", a.first);
    check(a.last <= 0.5 + kMs && a.last >= 0.5 - 0.5 / 440.0 - kMs, "A_1 ends at (s), 0.500", a.last);
    check(std::fabs(c.first - 0.9) <= kMs,
          "C starts at (s), 0.900 (0.3 wait + 0.1 refused)", c.first);
    check(c.last <= 1.0 + kMs && c.last >= 1.0 - 0.5 / 131.0 - kMs, "C ends at (s), 1.000", c.last);
    check(std::fabs(pcm.seconds() - 1.2) <= 1.0 / pcm.sample_rate, "recording (s), 1.200",
          pcm.seconds());
    check(audio::is_silent(audio::slice(pcm, a.last + 0.05, c.first - a.last - 0.05), 0.003, 0.02),
          "no sound in the wait and the refused item's time", 0);
    const double a_pitch = audio::estimate_pitch(audio::slice(pcm, a.first + 0.05, 0.4));
    check(a_pitch > 439.0 && a_pitch < 441.3, "A_1 pitch (Hz), 1193181/2711 = 440.13", a_pitch);
    const double c_pitch = audio::estimate_pitch(audio::slice(pcm, c.first + 0.02, 0.06));
    check(c_pitch > 130.0 && c_pitch < 132.0, "C pitch (Hz), 1193181/9108 = 131.00", c_pitch);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --pitch-only: for sound devices that do not play in real time (Wine
    // into ALSA's null device takes the sound in bursts), the lengths are
    // printed but not checked.
    const bool pitch_only = argc == 3 && std::string(argv[1]) == "--pitch-only";
    const bool exact = argc == 3 && std::string(argv[1]) == "--exact";
    if (argc != 2 && !pitch_only && !exact) {
        std::fprintf(stderr, "usage: %s [--pitch-only | --exact] FILE\n", argv[0]);
        return 2;
    }
    timing_checked = !pitch_only;
    argv += argc - 2;
    audio::Pcm pcm;
    std::string error;
    const std::string path = argv[1];
    const bool wav = path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0;
    if (!(wav ? audio::read_wav(path, &pcm, &error)
              : audio::read_raw(path, audio::SampleFormat::s16, 1, 48000, &pcm, &error))) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::printf("recording: %.3f s\n", pcm.seconds());
    if (exact) {
        const int result = check_exact(pcm);
        if (result != 0) std::printf("recording kept as %s\n", path.c_str());
        return result;
    }
    const double level = 0.05;  // the tones are about 0.3 RMS

    const double a_start = audio::onset(pcm, level, 0.005);
    check(a_start >= 0, "A_1 starts at (s)", a_start);
    if (a_start < 0) return 1;
    const double a_pitch = audio::estimate_pitch(audio::slice(pcm, a_start + 0.05, 0.4));
    check(a_pitch > 439.0 && a_pitch < 441.3, "A_1 pitch (Hz), 1193181/2711 = 440.13", a_pitch);
    const double a_end = quiet_from(pcm, a_start + 0.1, level);
    if (a_end < 0) check(false, "A_1 ends", a_end);
    check_timing(a_end - a_start > 0.45 && a_end - a_start < 0.56, "A_1 lasts (s)",
          a_end - a_start);
    if (a_end < 0) return 1;

    // 300 ms of waiting plus the refused item's 100 ms: silence throughout,
    // once the stop of A_1 has rung out.
    const double tail = 0.05;
    const double after = a_end + tail;
    const double c_onset = audio::onset(audio::slice(pcm, after, pcm.seconds() - after), level,
                                        0.005);
    check(c_onset >= 0, "C found", c_onset);
    if (c_onset < 0) return 1;
    const double c_start = after + c_onset;
    check_timing(c_start - a_end > 0.37 && c_start - a_end < 0.6,
          "silence before C (s), 0.3 wait + 0.1 refused", c_start - a_end);
    check(audio::is_silent(audio::slice(pcm, after, c_start - after - 0.01), 0.003, 0.02),
          "no sound in the refused item's time", 0);
    const double c_pitch = audio::estimate_pitch(audio::slice(pcm, c_start + 0.02, 0.06));
    check(c_pitch > 130.0 && c_pitch < 132.0, "C pitch (Hz), 1193181/9108 = 131.00", c_pitch);
    const double c_end = quiet_from(pcm, c_start + 0.02, level);
    check_timing(c_end > 0 && c_end - c_start > 0.07 && c_end - c_start < 0.14, "C lasts (s)",
          c_end - c_start);
    if (failures > 0) {
        const std::string keep = path + ".kept.wav";
        audio::write_wav(keep, pcm);
        std::printf("recording kept as %s\n", keep.c_str());
    }
    return failures == 0 ? 0 : 1;
}
