// Judges the PC speaker's sound that QEMU recorded while the emulated PC ran
// the speaker checks, against the tones those checks asked for.
//
//   wav_judge WAV TONES [LENGTH_TOLERANCE_MS]
//
// TONES has one line per tone, in the order played: "CHECK NOTE MS" (a note
// name as the plug-ins read it: C_1 is middle C, A_1 440 Hz; MS 0: the
// length is not judged). QEMU writes
// sound only while the speaker is on, so the recording is the tones one
// after the other with no silence between them: a rest shows as no tone at
// all, and the tones around it keep their own lengths. The checks therefore
// play consecutive tones at different pitches, and the recording is cut
// where the pitch changes.
//
// Prints one line per CHECK: PASS, or FAIL with every tone that is missing,
// off pitch (more than 0.5 %) or off length, and any tone nobody asked for
// between them. Exit status 0 when every check passed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio.h"

namespace {

// A window holds two periods of the lowest pitch searched.
constexpr double kWindowS = 0.025;
constexpr double kHopS = 0.002;
constexpr double kPitchTolerance = 0.005;
// The checks play notes between C (131 Hz) and A_2 (880 Hz).
constexpr double kLowestHz = 100.0;
constexpr double kHighestHz = 2000.0;

struct Tone {
    std::string check;
    std::string note;
    double hz = 0;
    double ms = 0;
};

struct Segment {
    double start_s = 0;
    double length_ms = 0;
    double hz = 0;
};

// Note names as the plug-ins read them: letter, then p (sharp) or b (flat),
// then an octave suffix _0 (MIDI 36-47), none (48-59), _1 (60-71) ... _3.
double note_hz(const std::string& name) {
    static const std::map<char, int> kSteps = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                               {'G', 7}, {'A', 9}, {'B', 11}};
    if (name.empty()) return 0;
    auto step = kSteps.find(static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
    if (step == kSteps.end()) return 0;
    int midi = 48 + step->second;
    std::size_t i = 1;
    if (i < name.size() && (name[i] == 'p' || name[i] == 'P')) midi += 1, ++i;
    else if (i < name.size() && (name[i] == 'b' || name[i] == 'B')) midi -= 1, ++i;
    if (i + 1 < name.size() && name[i] == '_') {
        const int octave = name[i + 1] - '0';
        midi += octave == 0 ? -12 : 12 * octave;
    }
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

bool same_pitch(double a, double b, double tolerance) {
    return a > 0 && b > 0 && std::fabs(a - b) <= tolerance * b;
}

// Cuts the recording into stretches of one pitch. A stretch is measured from
// the first window that lies wholly inside it to the end of the last one.
std::vector<Segment> segments(const audio::Pcm& pcm) {
    std::vector<Segment> out;
    const double total = pcm.seconds();
    double run_start = -1, run_last = -1, run_hz = 0;
    int run_windows = 0;
    auto close_run = [&] {
        if (run_windows > 0) {
            // The pitch of the whole stretch (its middle part) is more exact
            // than the average of the short windows.
            const double length_s = run_last + kWindowS - run_start;
            const double whole = audio::estimate_pitch(
                audio::slice(pcm, run_start + 0.1 * length_s, 0.8 * length_s), kLowestHz, kHighestHz);
            out.push_back({run_start, length_s * 1000.0, whole > 0 ? whole : run_hz});
        }
        run_windows = 0;
    };
    for (double t = 0; t + kWindowS <= total; t += kHopS) {
        const audio::Pcm window = audio::slice(pcm, t, kWindowS);
        const double hz = audio::rms(window) > 0.01 ? audio::estimate_pitch(window, kLowestHz, kHighestHz) : 0.0;
        if (hz > 0 && run_windows > 0 && same_pitch(hz, run_hz, 0.01)) {
            run_last = t;
            run_hz += (hz - run_hz) / ++run_windows;
            continue;
        }
        close_run();
        if (hz > 0) {
            run_start = run_last = t;
            run_hz = hz;
            run_windows = 1;
        }
    }
    close_run();
    // Windows that straddle two tones give short stretches of no real pitch.
    std::vector<Segment> kept;
    for (const Segment& s : out) {
        if (s.length_ms >= kWindowS * 1000.0 * 1.5) kept.push_back(s);
    }
    // Where two tones meet, the windows across the change are counted to
    // the tone that fills most of them, so both stretches reach about half a
    // window past the change: it lies midway between the end of the one and
    // the start of the next.
    for (std::size_t i = 1; i < kept.size(); ++i) {
        Segment& before = kept[i - 1];
        Segment& after = kept[i];
        const double end = before.start_s + before.length_ms / 1000.0;
        if (end + kWindowS < after.start_s) continue;  // silence between them
        const double change = (end + after.start_s) / 2;
        before.length_ms = (change - before.start_s) * 1000.0;
        after.length_ms -= (change - after.start_s) * 1000.0;
        after.start_s = change;
    }
    return kept;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: wav_judge WAV TONES [LENGTH_TOLERANCE_MS]\n");
        return 2;
    }
    const double length_tolerance_ms = argc > 3 ? std::atof(argv[3]) : 10.0;
    audio::Pcm pcm;
    std::string error;
    if (!audio::read_wav(argv[1], &pcm, &error)) {
        std::printf("FAIL speaker.recording: %s\n", error.c_str());
        return 1;
    }
    std::vector<Tone> tones;
    std::vector<std::string> checks;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        Tone tone;
        if (!(fields >> tone.check >> tone.note >> tone.ms)) continue;
        tone.hz = note_hz(tone.note);
        if (checks.empty() || checks.back() != tone.check) checks.push_back(tone.check);
        tones.push_back(tone);
    }
    if (tones.empty()) {
        std::printf("FAIL speaker.recording: no tones listed in %s\n", argv[2]);
        return 1;
    }
    const std::vector<Segment> found = segments(pcm);
    std::printf("recording: %.2f s at %d Hz, %zu tones\n", pcm.seconds(), pcm.sample_rate, found.size());
    for (const Segment& s : found) {
        std::printf("  at %7.3f s: %8.2f Hz for %6.1f ms\n", s.start_s, s.hz, s.length_ms);
    }

    // Each asked-for tone is the next recorded tone at its pitch; recorded
    // tones skipped on the way are tones nobody asked for.
    std::map<std::string, std::string> problems, measured;
    std::size_t next = 0;
    for (const Tone& tone : tones) {
        std::size_t i = next;
        while (i < found.size() && !same_pitch(found[i].hz, tone.hz, kPitchTolerance)) ++i;
        char text[200];
        if (i == found.size()) {
            std::snprintf(text, sizeof text, " %s (%.1f Hz) missing;", tone.note.c_str(), tone.hz);
            problems[tone.check] += text;
            continue;
        }
        for (std::size_t j = next; j < i; ++j) {
            std::snprintf(text, sizeof text, " an unasked tone of %.1f Hz for %.0f ms before %s;",
                          found[j].hz, found[j].length_ms, tone.note.c_str());
            problems[tone.check] += text;
        }
        const Segment& s = found[i];
        std::snprintf(text, sizeof text, " %s %.1f Hz %.0f ms", tone.note.c_str(), s.hz, s.length_ms);
        measured[tone.check] += text;
        if (tone.ms > 0 && std::fabs(s.length_ms - tone.ms) > length_tolerance_ms) {
            std::snprintf(text, sizeof text, " %s lasted %.0f ms, not %.0f (+-%.0f);", tone.note.c_str(),
                          s.length_ms, tone.ms, length_tolerance_ms);
            problems[tone.check] += text;
        }
        next = i + 1;
    }
    int failed = 0;
    for (const std::string& check : checks) {
        if (problems.count(check)) {
            ++failed;
            std::printf("FAIL speaker.%s.sound:%s\n", check.c_str(), problems[check].c_str());
        } else {
            std::printf("PASS speaker.%s.sound:%s\n", check.c_str(), measured[check].c_str());
        }
    }
    if (next < found.size()) {
        std::printf("(%zu more tones after the judged ones)\n", found.size() - next);
    }
    return failed == 0 ? 0 : 1;
}
