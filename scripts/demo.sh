#!/bin/bash
# The first command: builds plughost and the five plug-ins, then plays a song
# through the MIDI synthesizer and through the PC speaker's emulated timer
# (into WAV files when there is no sound device), and shows the splash window
# with a picture and its ABOUT display (on a private headless display when
# there is none, saved as a PNG screenshot). It says where each file went.
#
#   bash scripts/demo.sh      # as root it installs the few packages it needs;
#                             # as a user it names the command that does
# Files go to build/demo/ (PLUGKIT_DEMO_OUT changes that).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${PLUGKIT_DEMO_OUT:-$root/build/demo}
build=$root/build/demo-build
step() { printf '\n=== %s\n' "$*"; }

# --- packages: only what the demo needs
mapfile -t wanted < <(sed 's/#.*//' scripts/packages/demo.txt | tr -s ' \t' '\n' | grep -v '^$')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && [ "${PLUGKIT_SKIP_INSTALL:-0}" != 1 ]; then
    step "installing ${#missing[@]} packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "The demo needs these Debian packages, which are not installed:" >&2
    echo "  ${missing[*]}" >&2
    echo "Install them with this one command, then run the demo again:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

# --- build: plughost and the plug-ins only (no tests, no benchmarks)
step "building plughost and the plug-ins"
cmake --preset linux -B "$build" -DPLUGKIT_TESTS=OFF -DPLUGKIT_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target plughost html midi speaker netc splash
plughost=$build/bin/plughost
mkdir -p "$out"
"$plughost" --version

# --- sound: a device, or the file backends rendering straight into NAME.wav
have_sound=0
if compgen -G '/dev/snd/pcmC*p' >/dev/null || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ] ||
   [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/pipewire-0" ]; then
  have_sound=1
fi
[ "${PLUGKIT_DEMO_NO_SOUND:-0}" = 1 ] && have_sound=0

# play NAME SCRIPT VARIABLE DEVICE: runs an example with VARIABLE=DEVICE on the
# sound device, or without one renders it with VARIABLE=wav:NAME.wav (16-bit
# PCM, at once: --fast)
play() {
  local name=$1 script=$2 variable=$3 device=$4
  if [ "$have_sound" = 1 ]; then
    (cd examples && env "$variable=$device" "$plughost" -q --strict "$script")
    echo "played through the sound device"
  else
    (cd examples && env "$variable=wav:$out/$name.wav" "$plughost" -q --strict --fast "$script")
    echo "no sound device: the sound went to $out/$name.wav"
  fi
}
[ "$have_sound" = 1 ] || "$plughost" doctor

step "html: tags stripped from lines of text (examples/html.phs)"
(cd examples && "$plughost" -q --strict html.phs)

step "midi: a song through the FluidSynth synthesizer (examples/midi.phs)"
play midi-song midi.phs PLUGKIT_MIDI synth

step "speaker: the same kind of song through the emulated 8254 timer (examples/speaker.phs)"
play speaker-song speaker.phs PLUGKIT_SPEAKER emulated

step "render: one song into a .mid and a .wav at once (examples/render.phs)"
(cd examples && PLUGKIT_MIDI=smf:"$out/render.mid" PLUGKIT_SPEAKER=wav:"$out/render.wav" \
  "$plughost" -q --strict --fast render.phs)

step "netc: drive settings (examples/netc.phs)"
(cd examples && "$plughost" -q --strict netc.phs)

step "splash: a picture, a clip and the ABOUT display (examples/splash.phs)"
xserver_pid=
wm_pid=
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  # A private headless display: the first free number from 90 on.
  n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  export DISPLAY=:$n
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xserver_pid=$!
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  echo "no display: using a private headless one ($DISPLAY)"
  headless=1
else
  headless=0
fi
stop_display() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xserver_pid" ] && kill "$xserver_pid" 2>/dev/null || true
}
trap stop_display EXIT
log=$out/splash.log
(cd examples && "$plughost" -q --strict splash.phs >"$log" 2>&1) &
host_pid=$!
# The script says when ABOUT comes; the window is then up with its OK button.
for _ in $(seq 300); do grep -q '^ABOUT' "$log" 2>/dev/null && break; sleep 0.1; done
sleep 1
shot=$out/splash.png
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shot" 2>/dev/null
echo "screenshot of the window with ABOUT's OK button: $shot"
if [ "$headless" = 1 ]; then
  xdotool key Return
else
  echo "press Enter or click OK in the splash window"
fi
wait "$host_pid" || { cat "$log"; exit 1; }

step "done"
echo "files in $out:"
ls -l "$out" | tail -n +2
