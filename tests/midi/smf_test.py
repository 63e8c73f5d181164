#!/usr/bin/env python3
"""The smf: backend read back by an independent reader (mido).

Usage: smf_test.py PLUGHOST WORK_DIR   (exit 77: mido is not installed)

Checks, each through plughost:
  - under --fast, the .mid holds the messages the record: backend logs for
    the same script, in the same order, at the same times within 1 ms (a
    reset, and the close, as a Note Off for each note then sounding);
  - a real-time run gives the same messages as a --fast one, each counted
    from the start of the file: never early, and late by no more than the
    system's wake-up latency (a lost wait is early, a doubled one too late);
  - the file is complete after a failed command under --strict, and after
    Ctrl-C in the middle of a wait, sent once plughost sleeps in it (so is
    the speaker's WAV file, which holds the tone: its pitch, not only frames).
"""
import array
import os
import platform
import signal
import subprocess
import sys
import time
import wave

try:
    import mido
except ImportError:
    print("python3-mido is not installed: skipped")
    sys.exit(77)

PLUGHOST, WORK = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(script, env, fast=True, expect=0):
    path = os.path.join(WORK, "smf_test.phs")
    with open(path, "w") as f:
        f.write(script)
    args = [PLUGHOST, "-q", "--strict"] + (["--fast"] if fast else []) + [path]
    result = subprocess.run(args, env=dict(os.environ, **env), capture_output=True, text=True)
    check(result.returncode == expect,
          "plughost answered %d, not %d: %s" % (result.returncode, expect, result.stderr))


def read_mid(path):
    """(ms, bytes) of every channel message, and the file's meta facts."""
    mid = mido.MidiFile(path)
    check(mid.type == 0 and len(mid.tracks) == 1, "format 0 with one track")
    ms_per_tick = None
    events = []
    ticks = 0
    for message in mid.tracks[0]:
        ticks += message.time
        if message.is_meta:
            if message.type == "set_tempo":
                ms_per_tick = message.tempo / 1000.0 / mid.ticks_per_beat
            continue
        events.append((ticks, tuple(message.bytes())))
    check(ms_per_tick is not None and ms_per_tick <= 1.0, "a tempo making a tick 1 ms or less")
    check(mid.tracks[0][-1].type == "end_of_track", "the track ends with End of Track")
    return [(t * (ms_per_tick or 0.5), b) for t, b in events]


def read_record(path):
    """(ms, bytes) from the record: log, a reset and the close as Note Offs."""
    events = []
    sounding = set()
    with open(path) as f:
        for line in f:
            fields = line.split()
            ms, kind = int(fields[0]), fields[1]
            if kind == "msg":
                status, data1, data2 = (int(x, 16) for x in fields[2:5])
                kind_bits, channel = status & 0xF0, status & 0x0F
                if kind_bits in (0xC0, 0xD0):
                    events.append((ms, (status, data1)))
                else:
                    events.append((ms, (status, data1, data2)))
                if kind_bits == 0x90 and data2:
                    sounding.add((channel, data1))
                elif kind_bits == 0x80 or kind_bits == 0x90:
                    sounding.discard((channel, data1))
            elif kind in ("reset", "close"):
                for channel, note in sorted(sounding):
                    events.append((ms, (0x80 | channel, note, 0)))
                sounding.clear()
    return events


def same(a, b, what, early=1.0, late=1.0):
    """The same messages; a's times from `early` ms before b's to `late` ms after."""
    check(len(a) == len(b), "%s: %d events against %d" % (what, len(a), len(b)))
    for i, ((ta, ma), (tb, mb)) in enumerate(zip(a, b)):
        check(ma == mb, "%s: event %d is %s, not %s" % (what, i, ma, mb))
        check(tb - early <= ta <= tb + late, "%s: event %d at %.2f ms, not %.2f" % (what, i, ta, tb))


SONG = """load midi
midi OPEN
midi INSTRUMENT 19
midi CHANNEL 3
midi SONG "C_1;250 R;125 E_1;125 G_1;333"
midi VELOCITY 64
wait 177
midi ON A_1
wait 140
midi OFF
midi ON 30
midi CLOSE
"""

mid = os.path.join(WORK, "smf_test.mid")
log = os.path.join(WORK, "smf_test.log")
for path in (mid, log):
    if os.path.exists(path):
        os.remove(path)

# The file against the calls the output is given.
run(SONG, {"PLUGKIT_MIDI": "smf:" + mid})
run(SONG, {"PLUGKIT_MIDI": "record:" + log})
fast = read_mid(mid)
same(fast, read_record(log), "smf against record")
check(fast[0] == (0.0, (0xC3, 19)), "the first message is the program change at 0 ms")

# Real time against --fast: the same messages in the same order, each
# counted from the start of its file (plughost's start). The --fast file is
# exact (held to 1 ms above); a real-time run is never early, and late by
# however long the system takes to wake the process: well under 1 ms on an
# idle machine, 13 ms on this shared one at a load of 10, 40 ms with the
# cores oversubscribed twice. It is held to 100 ms late, and every wait and
# rest of the script is longer than that: a lost one comes early, a doubled
# one too late.
run(SONG, {"PLUGKIT_MIDI": "smf:" + mid}, fast=False)
real = read_mid(mid)
same(real, fast, "real time against --fast", early=1.0, late=100.0)

# CLOSE and OPEN again: the same file goes on, its time from the first OPEN.
run("load midi\nmidi OPEN\nmidi C_1 100\nmidi CLOSE\nwait 100\nmidi OPEN\nmidi D_1 100\n"
    "midi CLOSE\n", {"PLUGKIT_MIDI": "smf:" + mid})
check(read_mid(mid) == [(0.0, (0xC0, 0)), (0.0, (0x90, 60, 127)), (100.0, (0x80, 60, 0)),
                        (200.0, (0xC0, 0)), (200.0, (0x90, 62, 127)), (300.0, (0x80, 62, 0))],
      "a second OPEN goes on with the file: %s" % read_mid(mid))

# A failed command stops the script under --strict: the plug-in is unloaded
# and the file ends every note.
run("load midi\nmidi OPEN\nmidi SONG \"C_1;100\"\nmidi ON D_1\nmidi BOGUS\nmidi E_1 100\n",
    {"PLUGKIT_MIDI": "smf:" + mid}, expect=1)
stopped = read_mid(mid)
check([m for _, m in stopped][-1] == (0x80, 62, 0), "the held note ends when the script stops")
check(len(stopped) == 6, "stopped at the failed command: %d events" % len(stopped))

# Ctrl-C in the middle of a wait: plughost ends at once, and both files are
# complete up to the last event written. The signal goes once plughost
# sleeps in the wait (as /proc/PID/syscall shows), not merely once it has
# printed "ready".
# clock_nanosleep's number where it is known; elsewhere the kernel's wait
# channel names the sleep.
CLOCK_NANOSLEEP = {"x86_64": 230, "aarch64": 115, "riscv64": 115, "i686": 267, "i386": 267,
                   "armv7l": 265}.get(platform.machine())


def sleeping(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            number = f.read().split()[0]
        if CLOCK_NANOSLEEP is not None:
            return number == str(CLOCK_NANOSLEEP)
        with open("/proc/%d/wchan" % pid) as f:
            return "nanosleep" in f.read()
    except (OSError, IndexError):
        return False


def tone_hz(samples, rate):
    """The frequency of a square wave through a high-pass: rising zero crossings."""
    rises = [i for i in range(1, len(samples)) if samples[i - 1] <= 0 < samples[i]]
    if len(rises) < 3:
        return 0.0
    return (len(rises) - 1) * rate / float(rises[-1] - rises[0])


wav = os.path.join(WORK, "smf_test.wav")
script = os.path.join(WORK, "smf_test_interrupt.phs")
with open(script, "w") as f:
    f.write("load midi\nload speaker\nmidi OPEN\nmidi ON C_1\nspeaker A_1 50\n"
            "echo ready\nwait 60000\n")
child = subprocess.Popen([PLUGHOST, "-q", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True,
                         env=dict(os.environ, PLUGKIT_MIDI="smf:" + mid,
                                  PLUGKIT_SPEAKER="wav:" + wav))
check(child.stdout.readline().strip() == "ready", "the script reached its wait")
give_up = time.monotonic() + 60
while not sleeping(child.pid) and child.poll() is None and time.monotonic() < give_up:
    time.sleep(0.01)
check(sleeping(child.pid), "plughost sleeps in its wait")
child.send_signal(signal.SIGINT)
child.wait(timeout=30)
check(child.returncode == 130, "Ctrl-C ends plughost with 130, not %s" % child.returncode)
interrupted = read_mid(mid)
check([m for _, m in interrupted] == [(0xC0, 0), (0x90, 60, 127)],
      "the interrupted file holds what was sent: %s" % interrupted)
with wave.open(wav) as w:
    check(w.getframerate() == 48000 and w.getsampwidth() == 2 and w.getnchannels() == 1,
          "the speaker's WAV is 16-bit mono at 48 kHz")
    frames = w.getnframes()
    data = w.readframes(frames)
    check(len(data) == 2 * frames, "the WAV holds every frame it counts")
samples = array.array("h", data)
if sys.byteorder == "big":
    samples.byteswap()
# The file runs from plughost's start to the tone's end (the last port
# access): silence, then A_1 to the end, at least its 50 ms.
loud = [i for i, x in enumerate(samples) if abs(x) > 3000]
check(bool(loud), "the interrupted WAV holds a sound")
if loud:
    tone = samples[loud[0]:]
    check(len(tone) >= 49 * 48, "the tone lasts its 50 ms: %.1f ms" % (len(tone) / 48.0))
    hz = tone_hz(tone, 48000)
    check(abs(hz - 440.13) < 440 * 0.01, "the tone is A_1 (440 Hz): %.1f Hz" % hz)

if failures:
    sys.exit(1)
print("ok")
