#!/usr/bin/env python3
"""The files of one run line up: every file backend counts from plughost's start.

Usage: line_up_test.py PLUGHOST WORK_DIR [LATE_MS]   (exit 77: mido is not installed)

One script plays on midi and speaker, with waits before the plug-ins are
loaded and before OPEN. It is rendered with --fast through
PLUGKIT_MIDI=smf: and PLUGKIT_SPEAKER=wav: in one run, and through
PLUGKIT_MIDI=wav: (the synthesizer) and PLUGKIT_SPEAKER=wav: in another. Each
note's onset is found in each file by its own means (the .mid's Note On, the
speaker's first edge, the synthesizer's attack) and must sit at the script's
time of that note: within 1 ms in the .mid and the speaker's WAV, within 5 ms
after it in the synthesizer's WAV (its attack). A real-time run of the
script's start (to the first note of each plug-in) must put neither note
before its script time (the waits before the plug-ins load and before OPEN
are kept), nor more than LATE_MS after it (default 100 ms: the system's
wake-up latency on a loaded machine, which each of plughost's waits adds to:
so only the first notes are held to it).
"""
import array
import os
import subprocess
import sys
import wave

try:
    import mido
except ImportError:
    print("python3-mido is not installed: skipped")
    sys.exit(77)

PLUGHOST, WORK = sys.argv[1], sys.argv[2]
LATE_MS = float(sys.argv[3]) if len(sys.argv) > 3 else 100.0
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


SCRIPT = """wait 120
load midi
load speaker
wait 80
midi OPEN
midi C_1 150
speaker E_1 150
wait 100
midi SONG "E_1;100 R;400 C_2;100"
speaker SONG "A_1;100 R;250 D_2;100"
wait 300
midi ON E_2
speaker ON C_2
wait 200
speaker OFF
midi OFF
wait 100
midi CLOSE
"""
# The script time of each note, in ms. The synthesizer's notes are ones whose
# samples in Debian's default soundfont start at once: a few (G_1, F_1, A_1)
# start with 7 to 8 ms of silence, which no time origin can help.
MIDI_ONSETS = [200, 600, 1100, 1950]
SPEAKER_ONSETS = [350, 1200, 1550, 1950]


# The script up to each plug-in's first note, for the real-time run.
SCRIPT_START = SCRIPT[:SCRIPT.index("wait 100\n")] + "midi CLOSE\n"


def run(env, fast=True, script=SCRIPT):
    path = os.path.join(WORK, "line_up.phs")
    with open(path, "w") as f:
        f.write(script)
    args = [PLUGHOST, "-q", "--strict"] + (["--fast"] if fast else []) + [path]
    result = subprocess.run(args, env=dict(os.environ, **env), capture_output=True, text=True)
    check(result.returncode == 0, "plughost answered %d: %s" % (result.returncode, result.stderr))


def mid_onsets(path):
    mid = mido.MidiFile(path)
    ms_per_tick = None
    ticks, onsets = 0, []
    for message in mid.tracks[0]:
        ticks += message.time
        if message.type == "set_tempo":
            ms_per_tick = message.tempo / 1000.0 / mid.ticks_per_beat
        if message.type == "note_on" and message.velocity > 0:
            onsets.append(ticks * ms_per_tick)
    return onsets


def read_wav(path):
    """(rate, mono samples as ints: the channels' sum)."""
    with wave.open(path) as w:
        channels, rate = w.getnchannels(), w.getframerate()
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    if channels == 1:
        return rate, list(data)
    return rate, [sum(data[i:i + channels]) for i in range(0, len(data), channels)]


def speaker_onsets(path):
    """The first edge of each tone: a step of the square wave, after 40 ms without one."""
    rate, s = read_wav(path)
    onsets, last_edge = [], None
    for i in range(1, len(s)):
        if abs(s[i] - s[i - 1]) > 2000:
            if last_edge is None or i - last_edge > 0.040 * rate:
                onsets.append(1000.0 * i / rate)
            last_edge = i
    return onsets


def synth_onsets(path):
    """Each attack: the first 1 ms window whose peak is above 2 % of the file's
    peak and 8 times the loudest of the 30 ms before it; then 100 ms are skipped."""
    rate, s = read_wav(path)
    window = rate // 1000
    peaks = [max(abs(x) for x in s[i:i + window]) for i in range(0, len(s) - window, window)]
    floor = 0.02 * max(peaks)
    onsets, i = [], 30
    while i < len(peaks):
        if peaks[i] > floor and peaks[i] > 8 * max(peaks[i - 30:i]):
            onsets.append(float(i * window) * 1000.0 / rate)
            i += 100
        else:
            i += 1
    return onsets


def expect_onsets(got, want, low, high, what):
    check(len(got) == len(want), "%s: onsets %s, not at %s" % (what, got, want))
    for g, w in zip(got, want):
        check(w + low <= g <= w + high,
              "%s: a note at %.2f ms, its script time is %d ms" % (what, g, w))


mid = os.path.join(WORK, "line_up.mid")
synth = os.path.join(WORK, "line_up_synth.wav")
speaker = os.path.join(WORK, "line_up_speaker.wav")
speaker2 = os.path.join(WORK, "line_up_speaker2.wav")
for path in (mid, synth, speaker, speaker2):
    if os.path.exists(path):
        os.remove(path)

run({"PLUGKIT_MIDI": "smf:" + mid, "PLUGKIT_SPEAKER": "wav:" + speaker})
run({"PLUGKIT_MIDI": "wav:" + synth, "PLUGKIT_SPEAKER": "wav:" + speaker2})
expect_onsets(mid_onsets(mid), MIDI_ONSETS, -1, 1, ".mid")
expect_onsets(speaker_onsets(speaker), SPEAKER_ONSETS, -1, 1, "speaker WAV")
expect_onsets(speaker_onsets(speaker2), SPEAKER_ONSETS, -1, 1, "speaker WAV beside the synthesizer")
expect_onsets(synth_onsets(synth), MIDI_ONSETS, -1, 5, "synthesizer WAV")

# Real time: late by the system's wake-up latency at most, never early.
run({"PLUGKIT_MIDI": "smf:" + mid, "PLUGKIT_SPEAKER": "wav:" + speaker}, fast=False,
    script=SCRIPT_START)
expect_onsets(mid_onsets(mid), MIDI_ONSETS[:1], -1, LATE_MS, ".mid in real time")
expect_onsets(speaker_onsets(speaker), SPEAKER_ONSETS[:1], -1, LATE_MS, "speaker WAV in real time")

if failures:
    sys.exit(1)
print("ok")
