#!/bin/sh
# One probe, two readers: for each faked environment, what `plughost doctor
# PLUG-IN` says the plug-in uses, against what the plug-in then does in that
# environment. A doctor that says "uses X" must see the plug-in serve (with X
# where that shows: a sound written by SDL's disk driver); one that says
# "uses nothing" must see it fail, with the same reason in the hint.
# Usage: truth-table.sh PLUGHOST LIVE_DISPLAY   (exit 77: no display to test with)
set -u
plughost=$1
live=$2
tmp=$(mktemp -d)
frozen_pid=
trap 'rm -rf "$tmp"; [ -n "$frozen_pid" ] && kill -CONT $frozen_pid 2>/dev/null && kill $frozen_pid 2>/dev/null' EXIT
xdpyinfo -display "$live" >/dev/null 2>&1 || { echo "no X display $live to test with"; exit 77; }
failures=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }

# row NAME PLUGIN COMMAND ENV...: runs the doctor and the plug-in, leaves the
# doctor's "uses" line in $uses, its report in $doctor, the plug-in's report
# in $run and exit status in $status.
row() {
  case=$1 plugin=$2 command=$3
  shift 3
  doctor=$(env "$@" "$plughost" doctor "$plugin" 2>&1)
  uses=$(printf '%s\n' "$doctor" | grep '^  uses ' | head -1)
  rm -f "$tmp/sound.raw"
  run=$(env "$@" "$plughost" -q -e "load $plugin" -e "$plugin $command" 2>&1)
  status=$?
}
# The doctor said "uses nothing": the plug-in failed, for the reason the
# doctor gave (its text from $1 on, cut before any wait's length).
refused() {
  reason=$(printf '%s\n' "$1" | sed 's/ within .*//')
  case $uses in "  uses nothing"*) ;; *) fail "doctor: [$uses], want nothing"; return ;; esac
  [ $status -ne 0 ] || fail "the plug-in served: [$run]"
  case $run in *"$reason"*) ;; *) fail "the plug-in's report [$run] does not give [$reason]" ;; esac
}
served() {
  case $uses in "  uses $1"*) ;; *) fail "doctor: [$uses], want $1"; return ;; esac
  [ $status -eq 0 ] || fail "the plug-in failed: [$run]"
}

# ---- speaker --------------------------------------------------------------
if [ ! -e /sys/module/pcspkr ]; then
  # No speaker module and no sound device: the emulated timer, silent.
  row "speaker: no module, no sound device" speaker "C 10" SDL_AUDIODRIVER=none-such
  served "emulated: serves, but silent"
  case $run in *"notice: speaker plays on the emulated timer with no sound device"*) ;;
    *) fail "no notice of the silence: [$run]" ;; esac
  # No speaker module, a sound device (SDL's disk driver writes what it plays).
  row "speaker: no module, a sound device" speaker "C 200" SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$tmp/sound.raw"
  served "emulated: the 8254 model heard"
  [ -s "$tmp/sound.raw" ] || fail "the emulated timer played nothing on the device"
  case $run in *notice*) fail "a notice with a sound device: [$run]" ;; esac
  # The module named but missing: the speaker gives way to its last layer.
  row "speaker: evdev named, no module" speaker "C 10" PLUGKIT_SPEAKER=evdev SDL_AUDIODRIVER=none-such
  served emulated
fi
row "speaker: a bad value" speaker "C 10" PLUGKIT_SPEAKER=emulatd
refused "PLUGKIT_SPEAKER=emulatd: not a SPEAKER output"
row "speaker: an unwritable file" speaker "C 10" PLUGKIT_SPEAKER=wav:/nonexistent-folder/a.wav
refused "the file /nonexistent-folder/a.wav cannot be written"

# ---- midi -----------------------------------------------------------------
if [ ! -e /dev/snd/seq ]; then
  row "midi: no ALSA sequencer, no sound device" midi OPEN SDL_AUDIODRIVER=none-such
  refused "status 33"
fi
row "midi: a bad value" midi OPEN PLUGKIT_MIDI=synht
refused "PLUGKIT_MIDI=synht: not a MIDI output"

# ---- splash ---------------------------------------------------------------
display_row() {
  row "splash: DISPLAY $1" splash SHOW "$@"
  reason=$(printf '%s\n' "$doctor" | sed -n 's/^  x11: no, //p')
  refused "no display: $reason"
}
row "splash: DISPLAY unset" splash SHOW -u DISPLAY
refused "no display: DISPLAY is not set"
display_row DISPLAY=:77               # no such socket
display_row DISPLAY=127.0.0.1:1       # a refused TCP port
display_row DISPLAY=nohost.invalid:0  # an unknown host
display_row DISPLAY=bogus             # no display name
# A frozen server: one that takes connections and answers nothing.
frozen=:$(( ${live#:} + 100 ))
Xvfb "$frozen" -nolisten tcp >/dev/null 2>&1 &
frozen_pid=$!
for i in $(seq 50); do xdpyinfo -display "$frozen" >/dev/null 2>&1 && break; sleep 0.1; done
kill -STOP $frozen_pid
display_row DISPLAY=$frozen
kill -CONT $frozen_pid; kill $frozen_pid; frozen_pid=
row "splash: a display that answers" splash SHOW DISPLAY="$live"
served x11

[ $failures -eq 0 ] && echo "every verdict is what the plug-in does"
exit $((failures != 0))
