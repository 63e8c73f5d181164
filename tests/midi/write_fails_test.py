#!/usr/bin/env python3
"""A write that fails is a failure, for each file backend.

Usage: write_fails_test.py size_limit|full_disk PLUGHOST WORK_DIR
(exit 77: mido is not installed; full_disk: not root, or no tmpfs mount)

Each of the three file backends (PLUGKIT_SPEAKER=wav:, PLUGKIT_MIDI=wav:,
PLUGKIT_MIDI=smf:) renders a song with --fast that its file cannot hold:
  size_limit  the process's file size limit (RLIMIT_FSIZE, with SIGXFSZ
              ignored) stops the file at an odd byte in the middle of a frame
              or event: a short write, then a failing one;
  full_disk   the file lies on a 64 KiB tmpfs of a mount namespace of its own
              (unshare), which fills up.
Then:
  - plughost ends with status 1 and names the file and the reason ("File
    too large", "No space left on device") once;
  - the file is read by an independent reader (Python's wave, mido), and its
    header claims exactly what the file holds (no partial frame after the
    data, a track length that counts only whole events);
  - what it holds is the start of the whole song: the same frames or events
    as a render of the script to a file that can hold it all.
"""
import array
import os
import resource
import shutil
import signal
import subprocess
import sys
import wave

try:
    import mido
except ImportError:
    print("python3-mido is not installed: skipped")
    sys.exit(77)

MODE, PLUGHOST, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


# Short enough that plughost's report (cut at 400 characters) shows the
# reason after the command.
SMF_SONG = " ".join("%d;7" % (40 + i) for i in range(16))
BACKENDS = [
    # (name, variable, file, script): the variable's value is the name's last
    # word and the file.
    ("speaker wav:", "PLUGKIT_SPEAKER", "speaker.wav",
     "load speaker\nspeaker SONG \"C_1;250 E_1;250 G_1;250 C_2;500 R;250 G_1;250 C_2;500\"\n"),
    ("midi wav:", "PLUGKIT_MIDI", "synth.wav",
     "load midi\nmidi OPEN\nmidi SONG \"C_1;400 E_1;400 G_1;400 C_2;300\"\nmidi CLOSE\n"),
    ("midi smf:", "PLUGKIT_MIDI", "song.mid",
     "load midi\nmidi OPEN\n" + ("midi SONG \"%s\"\n" % SMF_SONG) * 500 + "midi CLOSE\n"),
]
# The size limit: an odd byte, inside a frame of either WAV and inside an event.
LIMIT = 20001
REASON = {"size_limit": "File too large", "full_disk": "No space left on device"}[MODE]


def write_script(name, text):
    path = os.path.join(WORK, "write_fails_%s.phs" % name)
    with open(path, "w") as f:
        f.write(text)
    return path


def limited():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, resource.RLIM_INFINITY))


def run(name, variable, target, script, how):
    """plughost --fast on `script` with `variable` set for `target`; (status, stderr)."""
    env = dict(os.environ, **{variable: name.split()[-1] + target})
    args = [PLUGHOST, "-q", "--fast", script]
    if how == "whole":
        result = subprocess.run(args, env=env, capture_output=True, text=True)
    elif how == "size_limit":
        result = subprocess.run(args, env=env, capture_output=True, text=True, preexec_fn=limited)
    else:
        # A tmpfs mounted over a folder of the test's own, in a mount namespace
        # that ends with the command: nothing stays mounted, whatever happens.
        folder = os.path.dirname(target)
        copy = os.path.join(WORK, "write_fails_copy")
        shell = ('mount -t tmpfs -o size=64k plugkit-test "$1" || exit 77; '
                 'shift; "$@"; status=$?; cp "%s" "%s"; exit $status' % (target, copy))
        result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                 shell, "sh", folder] + args,
                                env=env, capture_output=True, text=True)
        if result.returncode == 77:
            print("a tmpfs cannot be mounted here: skipped (%s)" % result.stderr.strip())
            sys.exit(77)
    return result.returncode, result.stderr


def wav_facts(path):
    """The frames as bytes, after checking the header against the file's size."""
    size = os.path.getsize(path)
    with wave.open(path) as w:
        frame = w.getsampwidth() * w.getnchannels()
        frames = w.getnframes()
        data = w.readframes(frames)
    check(len(data) == frames * frame, "%s: the header counts %d frames, the file holds %d bytes of them"
          % (path, frames, len(data)))
    check(size == 44 + frames * frame,
          "%s: %d bytes, and the header claims %d frames of %d bytes after 44" % (path, size, frames, frame))
    with open(path, "rb") as f:
        head = f.read(44)
    check(int.from_bytes(head[4:8], "little") == size - 8, "%s: the RIFF size is the file's" % path)
    return data, frame


def mid_events(path):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        raw = f.read()
    check(raw[14:18] == b"MTrk" and int.from_bytes(raw[18:22], "big") == size - 22,
          "%s: the track length counts exactly the bytes after it" % path)
    mid = mido.MidiFile(path)
    track = mid.tracks[0]
    check(track[-1].type == "end_of_track", "%s: the track ends with End of Track" % path)
    return [(m.time, m.bytes()) for m in track if not m.is_meta]


if MODE == "full_disk":
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        print("a tmpfs needs root and unshare: skipped")
        sys.exit(77)

for name, variable, file_name, script_text in BACKENDS:
    script = write_script(file_name, script_text)
    whole = os.path.join(WORK, "write_fails_whole_" + file_name)
    status, _ = run(name, variable, whole, script, "whole")
    check(status == 0, "%s: the whole song renders" % name)
    folder = os.path.join(WORK, "write_fails_" + MODE)
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, file_name)
    if os.path.exists(target):
        os.remove(target)
    status, stderr = run(name, variable, target, script, MODE)
    kept = target if MODE == "size_limit" else os.path.join(WORK, "write_fails_copy")
    check(status == 1, "%s: plughost ends with 1, not %d" % (name, status))
    named = "the file %s cannot be written (%s)" % (target, REASON)
    check(stderr.count(named) == 1, "%s: the file and the reason named once:\n%s" % (name, stderr))
    print("%s: %s" % (name, stderr.strip().replace("\n", "\n    ")))
    if file_name.endswith(".wav"):
        got, frame = wav_facts(kept)
        want, _ = wav_facts(whole)
        check(0 < len(got) < len(want), "%s: %d of the song's %d bytes" % (name, len(got), len(want)))
        check(got == want[:len(got)], "%s: the file holds the start of the song" % name)
        print("    kept %d of %d frames" % (len(got) // frame, len(want) // frame))
    else:
        got, want = mid_events(kept), mid_events(whole)
        check(0 < len(got) < len(want), "%s: %d of the song's %d events" % (name, len(got), len(want)))
        check(got == want[:len(got)], "%s: the file holds the start of the song" % name)
        print("    kept %d of %d events" % (len(got), len(want)))

if failures:
    sys.exit(1)
print("ok")
