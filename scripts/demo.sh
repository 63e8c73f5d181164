#!/bin/bash
# The first command: builds plughost and the five plug-ins, then plays a song
# through the MIDI synthesizer and through the PC speaker's emulated timer
# (into WAV files when there is no sound device), and shows the splash window
# with a picture and its ABOUT display (on a private headless display when
# there is none, saved as a PNG screenshot). It says where each file went.
#
#   bash scripts/demo.sh [--yes]
# Missing Debian packages: as root at a terminal it says how many packages
# and megabytes apt would install (apt's own figures) and asks first (--yes
# answers for you); as root without a terminal (CI) it installs them; as a
# user it names the one command that does, to run as root. It needs
# scripts/packages/build.txt and demo.txt, and demo-headless.txt only when
# there is no display.
# Files go to build/demo/ (PLUGKIT_DEMO_OUT=DIR changes that; a relative DIR
# is taken from the folder the demo was started in).
# PLUGKIT_DEMO_BUILD=DIR uses plughost and the plug-ins already built in DIR
# (bin/ of a linux or release build) instead of building them.
set -euo pipefail
caller=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
yes=0
for arg in "$@"; do
  case $arg in
    -y | --yes) yes=1 ;;
    *) echo "usage: bash scripts/demo.sh [--yes]" >&2; exit 2 ;;
  esac
done
out=${PLUGKIT_DEMO_OUT:-$root/build/demo}
case $out in /*) ;; *) out=$caller/$out ;; esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=$root/build/demo-build
step() { printf '\n=== %s\n' "$*"; }

# --- packages: only what the parts shown need
have_display() { [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null && xdpyinfo >/dev/null 2>&1; }
lists=(scripts/packages/build.txt scripts/packages/demo.txt)
have_display || lists+=(scripts/packages/demo-headless.txt)
mapfile -t wanted < <(sed 's/#.*//' "${lists[@]}" | tr -s ' \t' '\n' | grep -v '^$')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# cost PACKAGES...: what apt would install for them (with what they depend
# on, no recommends), in apt's own figures and units: "N packages, 279 MB to
# download, 1,020 MB on disk". apt is asked as for an install that is then
# declined (--assume-no); no lock is taken, so this works as a user too.
cost() {
  LC_ALL=C apt-get --assume-no -o Debug::NoLocking=1 install --no-install-recommends "$@" 2>/dev/null |
    awk '/ newly installed/ {n = $3}
         /^Need to get / {d = $4 " " $5; sub(/\/.*/, "", d)}
         /^After this operation, / {s = $4 " " $5}
         END {if (n + 0 == 0) {print "nothing new"; exit}
              printf "%d package%s, %s to download, %s on disk\n", n, n == 1 ? "" : "s",
                     d == "" ? "nothing" : d, s == "" ? "no more space" : s}'
}
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && [ "${PLUGKIT_SKIP_INSTALL:-0}" != 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    step "the demo needs these Debian packages: ${missing[*]}"
    echo "With what they depend on, apt installs $(cost "${missing[@]}")."
    if [ $yes = 0 ] && [ -t 0 ]; then
      read -r -p "Install them now? [y/N] " answer
      case $answer in
        y | Y | yes | YES) ;;
        *) echo "Nothing installed. To install them yourself:" >&2
           echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
           exit 1 ;;
      esac
    fi
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "The demo needs these Debian packages, which are not installed:" >&2
    echo "  ${missing[*]}" >&2
    echo "(with what they depend on: $(cost "${missing[@]}"))" >&2
    if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then
      echo "Install them with this one command, then run the demo again:" >&2
      echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    else
      echo "Install them with this one command as root (in a root shell: su -, or log in as root)," >&2
      echo "then run the demo again:" >&2
      echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    fi
    exit 1
  fi
fi

# --- build: plughost and the plug-ins only (no tests, no benchmarks)
if [ -n "${PLUGKIT_DEMO_BUILD:-}" ]; then
  build=$(cd "$caller" && cd "$PLUGKIT_DEMO_BUILD" && pwd)
  step "plughost and the plug-ins of $build"
else
  step "building plughost and the plug-ins"
  cmake --preset linux -B "$build" -DPLUGKIT_TESTS=OFF -DPLUGKIT_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target plughost html midi speaker netc splash
fi
plughost=$build/bin/plughost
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
echo "the MIDI notes went to $out/render.mid (a Standard MIDI File),"
echo "the PC speaker's sound to $out/render.wav"

step "netc: drive settings (examples/netc.phs)"
(cd examples && "$plughost" -q --strict netc.phs)

step "splash: pictures of every kind, a clip and the ABOUT display (examples/splash.phs)"
xserver_pid=
wm_pid=
if ! have_display; then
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
