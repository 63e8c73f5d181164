#!/bin/bash
# Builds the Debian packages of a Linux build (plugkit, plugkit-splash,
# plugkit-netc) and checks them where they land.
#
# 1. Always (no root, no network):
#    - every library a program or plug-in of a package opens at run time
#      (a soname among its strings that the loader does not map for it) is
#      declared by that package, as Depends or Recommends; splash's picture
#      libraries as Depends;
#    - plugkit pulls neither GTK nor Samba, and its fields name the others;
#    - each package has a synopsis of its own;
#    - the plugkit package unpacked with dpkg -x runs the html example: plughost
#      in usr/bin finds the plug-ins in usr/lib/plugkit wherever the root is.
# 2. As root, when Debian's archive answers: a fresh minimal Debian 12 root
#    (debootstrap --variant=minbase, cached in CACHE_DIR; each run works on a
#    throwaway overlay of it), where
#    - apt's dependency closure of each package is measured (printed as a
#      table: package count and installed size), and the README's table of
#      sizes must give these figures and the packages' Installed-Size,
#    - `apt-get install --no-install-recommends ./plugkit*.deb` installs all
#      three, then plugkit's Recommends are installed,
#    - every installed example runs as an unprivileged user with --strict,
#      with the command line the installed examples/README.md gives for it
#      (render.phs writes where that line says, which must be the user's):
#      midi and speaker into SDL's disk driver (the recordings must hold
#      their songs: audio_heard from BUILD_DIR/bin hears a second of sound at
#      least, the first tone middle C), splash under an Xvfb of its own with a
#      BMP, an ICO, a WMF, an EMF and a clip, Enter pressed at ABOUT.
#
#   check-deb.sh BUILD_DIR [CACHE_DIR]      (CACHE_DIR default BUILD_DIR/apt-root)
#   PLUGKIT_APT_MIRROR=URL                  Debian archive (default deb.debian.org)
#
# Exit status: 0 passed; 1 failed; 77 skipped after part 1 passed, with the
# reason (not root, no debootstrap or Xvfb, or the archive cannot be reached).
# The first run builds the minimal root and fetches the packages (a few
# minutes); later runs reuse both.
set -euo pipefail
build=$(cd "$1" && pwd)
cache=${2:-$build/apt-root}
mirror=${PLUGKIT_APT_MIRROR:-http://deb.debian.org/debian}
suite=bookworm
user_id=4242

say() { printf 'package.deb: %s\n' "$*"; }
fail() { say "FAILED: $*"; exit 1; }
skip() { say "SKIPPED (the apt install): $*"; exit 77; }

work=$(mktemp -d)
root=
mounts=()
xvfb_pid=
wm_pid=
cleanup() {
  set +e
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"; done
  # Never remove a tree while anything is still mounted inside it.
  if grep -qF " $work" /proc/self/mounts || { [ -n "$root" ] && grep -qF " $root" /proc/self/mounts; }; then
    say "left $work in place: something is still mounted there"
  else
    rm -rf "$work"
    [ -n "$root" ] && rm -rf "$(dirname "$root")"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# ---- 1. the packages themselves --------------------------------------------------

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
declare -A deb
for name in plugkit plugkit-splash plugkit-netc; do
  f=$(ls "$work"/out/"${name}"_*.deb 2>/dev/null | head -1)
  [ -n "$f" ] || fail "cpack made no $name package (made: $(cd "$work/out" && ls ./*.deb | tr '\n' ' '))"
  deb[$name]=$f
  [ "$(dpkg-deb -f "$f" Version)" = "$version" ] || fail "$name is not version $version"
  say "made $(basename "$f")"
  mkdir -p "$work/x/$name"
  dpkg-deb -x "$f" "$work/x/$name"
done

# relations PACKAGE FIELD: the package names of a relation field, one a line
# (every alternative, no versions).
relations() { dpkg-deb -f "${deb[$1]}" "$2" | tr ',|' '\n\n' | sed 's/(.*//; s/:any//; s/[[:space:]]//g' | grep -v '^$' || true; }
declares() { relations "$1" Depends; relations "$1" Recommends; }

# Where each file belongs.
for f in plugkit:usr/bin/plughost plugkit:usr/lib/plugkit/html.so plugkit:usr/lib/plugkit/midi.so \
         plugkit:usr/lib/plugkit/speaker.so plugkit:usr/share/man/man1/plughost.1 \
         plugkit:usr/share/doc/plugkit/copyright plugkit:usr/share/doc/plugkit/LICENSE \
         plugkit:usr/share/doc/plugkit/examples/html.phs plugkit:usr/share/doc/plugkit/examples/midi.phs \
         plugkit-splash:usr/lib/plugkit/splash.so plugkit-splash:usr/share/doc/plugkit/examples/splash.phs \
         plugkit-splash:usr/share/doc/plugkit-splash/copyright \
         plugkit-netc:usr/lib/plugkit/netc.so plugkit-netc:usr/lib/plugkit/netc-smbcheck \
         plugkit-netc:usr/share/doc/plugkit/examples/netc.phs plugkit-netc:usr/share/doc/plugkit-netc/copyright; do
  [ -e "$work/x/${f%%:*}/${f#*:}" ] || fail "${f#*:} is not in the ${f%%:*} package"
done
for p in plugkit-splash plugkit-netc; do
  relations $p Depends | grep -qx plugkit || fail "$p does not depend on plugkit"
  dpkg-deb -f "${deb[$p]}" Depends | grep -qF "plugkit (= $version)" || fail "$p does not depend on plugkit (= $version)"
done
# Each package says in its synopsis (the first line of Description, what
# `dpkg -l` shows) what it is; the long description does not repeat it.
declare -A synopsis_of
for p in plugkit plugkit-splash plugkit-netc; do
  desc=$(dpkg-deb -f "${deb[$p]}" Description)
  synopsis=$(head -1 <<<"$desc")
  say "$p: $synopsis"
  for q in "${!synopsis_of[@]}"; do
    [ "${synopsis_of[$q]}" != "$synopsis" ] || fail "$p and $q have the same synopsis: $synopsis"
  done
  synopsis_of[$p]=$synopsis
  if tail -n +2 <<<"$desc" | grep -qiF "$synopsis"; then fail "$p repeats its synopsis in its long description"; fi
done
# The weight of a plug-in falls only on those who install it.
if declares plugkit | grep -E '^(libgtk|libsmbclient|samba|smbnetfs|cifs-utils|libwmf|librsvg|libemf2svg)'; then
  fail "plugkit declares what only splash or netc needs (above)"
fi

# Libraries opened at run time: sonames among a binary's strings that are not
# among its DT_NEEDED entries. Each must be declared by its own package, as
# the package this build machine has it from (plughost's, which it opens only
# for a plug-in's messages, by that plug-in's package).
for p in plugkit plugkit-splash plugkit-netc; do
  while IFS= read -r -d '' bin; do
    file -b "$bin" | grep -q '^ELF' || continue
    needed=$(objdump -p "$bin" | awk '$1 == "NEEDED" {print $2}')
    for soname in $(strings -a "$bin" | grep -E '^lib[A-Za-z0-9_.+-]+\.so\.[0-9]+$' | sort -u); do
      grep -qxF "$soname" <<<"$needed" && continue
      owner=$(dpkg -S "*/$soname" 2>/dev/null | head -1 | cut -d: -f1) ||
        true
      [ -n "$owner" ] || fail "${bin#"$work/x/$p/"} opens $soname at run time, which no installed package holds"
      if declares "$p" | grep -qxF "$owner"; then
        echo "  $p: ${bin##*/} opens $soname ($owner: declared)"
      elif [ "${bin##*/}" = plughost ] && { declares plugkit-splash; declares plugkit-netc; } | grep -qxF "$owner"; then
        # plughost opens a plug-in's run-time library only to name the one
        # missing after that plug-in failed (host/diagnose.cpp, with the names from the plug-in's description): the plug-in's
        # package declares it.
        echo "  $p: plughost opens $soname for a plug-in's message ($owner: declared by that plug-in's package)"
      else
        fail "${bin#"$work/x/$p/"} opens $soname at run time, but $p declares no $owner"
      fi
    done
  done < <(find "$work/x/$p" -type f \( -name '*.so' -o -perm -u+x \) -print0)
done
# splash cannot read a WMF or EMF without these: Depends, not Recommends.
for lib in libwmflite-0.2-7 libemf2svg1 librsvg2-2; do
  relations plugkit-splash Depends | grep -qx "$lib" || fail "plugkit-splash does not depend on $lib"
done

# plughost from the unpacked plugkit package; no folder of the build tree may
# serve the plug-ins.
r=$work/x/plugkit
[ "$("$r/usr/bin/plughost" --version)" = "plughost $version" ] ||
  fail "plughost --version does not say $version"
out=$(cd "$r/usr/share/doc/plugkit/examples" && env -u PLUGKIT_PLUGIN_PATH \
      "$r/usr/bin/plughost" --strict html.phs)
echo "$out"
grep -qx '5  3' <<<"$out" || fail "the html example did not print what it should"
say "the packages' fields and files are right; the unpacked plugkit runs"

# ---- 2. apt into a fresh minimal root ---------------------------------------------

[ "$(id -u)" -eq 0 ] || skip "it needs root (debootstrap, chroot, mount)"
for tool in debootstrap chroot Xvfb xdotool openbox; do
  command -v $tool >/dev/null || skip "$tool is not installed (scripts/packages/base.txt)"
done

# shellcheck source=scripts/archive.sh
. "$(dirname "$0")/../../scripts/archive.sh"
archive_reachable "$mirror" "$suite" || skip "Debian's archive ($mirror) cannot be reached"

# The minimal root and its run overlay (shared with check-kit.sh).
# shellcheck source=tests/packages/apt-root.sh
. "$(dirname "$0")/apt-root.sh"
apt_root_open "$cache" || skip "apt-get update in the minimal root failed: $(tail -1 "$top/update.log")"
mkdir -p "$root/tmp/debs"
cp "${deb[@]}" "$root/tmp/debs/"

# Every name a Recommends or Depends field gives exists in the archive (apt
# would pass over a misspelt Recommends without a word).
for p in plugkit plugkit-splash plugkit-netc; do
  for field in Depends Recommends; do
    dpkg-deb -f "${deb[$p]}" "$field" | tr ',' '\n' | sed 's/([^)]*)//g; s/:any//g' | while IFS= read -r alts; do
      [ -n "${alts// /}" ] || continue
      found=0
      for a in ${alts//|/ }; do
        case $a in plugkit|plugkit-splash|plugkit-netc) found=1 ;; esac
        in_root apt-cache show --no-all-versions "$a" >/dev/null 2>&1 && found=1
      done
      [ $found = 1 ] || { say "FAILED: $p $field names $alts, which Debian $suite does not have"; exit 1; }
    done
  done
done

# mb KIB [DECIMALS]: an Installed-Size (KiB) in apt's megabytes (10^6 bytes,
# the unit of apt's "After this operation, N MB ...").
mb() { awk -v k="$1" -v d="${2:-1}" 'BEGIN {printf "%.*f", d, k * 1024 / 1000000}'; }
# weight LABEL APT-ARGS...: apt's closure of an install into the minimal root:
# the number of packages and their installed size.
declare -A ours
for p in "${!deb[@]}"; do ours[$p]=$(dpkg-deb -f "${deb[$p]}" Installed-Size); done
weight() {
  local label=$1 sim names kb=0 n
  shift
  sim=$(in_root apt-get "${apt_opts[@]}" -s install "$@") || { echo "$sim"; fail "apt cannot install $label"; }
  names=$(awk '$1 == "Inst" {print $2}' <<<"$sim")
  n=$(grep -c . <<<"$names")
  local others=()
  for name in $names; do
    if [ -n "${ours[$name]:-}" ]; then kb=$((kb + ours[$name])); else others+=("$name"); fi
  done
  if [ ${#others[@]} -gt 0 ]; then
    kb=$((kb + $(in_root apt-cache show --no-all-versions "${others[@]}" |
                   awk '/^Installed-Size:/ {s += $2} END {print s + 0}')))
  fi
  printf '  %-44s %4d packages %7s MB\n' "$label" "$n" "$(mb "$kb")"
  printf '%s\n' "$names" >"$top/closure.$label"
}
d=/tmp/debs
core=$d/$(basename "${deb[plugkit]}")
splash=$d/$(basename "${deb[plugkit-splash]}")
netc=$d/$(basename "${deb[plugkit-netc]}")
# The figures depend only on the packages' fields and the archive's lists:
# when neither changed since the last run, the last run's figures stand.
wkey=$({ for p in plugkit plugkit-splash plugkit-netc; do
           dpkg-deb -f "${deb[$p]}" Package Installed-Size Depends Recommends
         done
         cat "$root"/var/lib/apt/lists/*Release; echo "MB of 10^6 bytes"; } | sha256sum | cut -c1-16)
weights=$cache/weights-$wkey
say "weight: apt's closure into a minimal Debian 12 root (installed size as apt counts it)"
if [ -f "$weights/table" ]; then
  cat "$weights/table"
  cp "$weights"/closure.* "$top/"
else
  t=$SECONDS
  {
    weight plugkit --no-install-recommends "$core"
    weight plugkit+recommends "$core"
    weight plugkit+plugkit-splash --no-install-recommends "$core" "$splash"
    weight plugkit+plugkit-splash+recommends "$core" "$splash"
    weight plugkit+plugkit-netc --no-install-recommends "$core" "$netc"
    weight plugkit+plugkit-netc+recommends "$core" "$netc"
    weight all-three+recommends "$core" "$splash" "$netc"
  } | tee "$top/table"
  [ "${PIPESTATUS[0]}" = 0 ] || fail "the weights could not be measured"
  rm -rf "$cache"/weights-*
  mkdir -p "$weights"
  cp "$top/table" "$top"/closure.* "$weights/"
  say "measured in $((SECONDS - t)) s"
fi
if grep -E '^(libgtk-3-0|libsmbclient|samba-libs)$' "$top/closure.plugkit+recommends"; then
  fail "installing plugkit alone pulls GTK or Samba (above)"
fi

# The README (the one the plugkit package carries) gives these figures in its
# table of sizes: each package's own Installed-Size, and each closure's
# package count and size, a size at the precision the README writes it
# ("104 MB" stands for 103.5 to 104.49). Rows are `plugkit`, `plugkit` +
# `plugkit-NAME` and "all three"; columns the package itself, without and
# with Recommends.
readme=$work/x/plugkit/usr/share/doc/plugkit/README.md
declare -A closure_n closure_mb
while read -r label n _ size _; do closure_n[$label]=$n; closure_mb[$label]=$size; done <"$weights/table"
# matches README-FIGURE MEASURED-MB: the README's "X" is MEASURED rounded to
# X's decimals.
matches() {
  local decimals=0
  case $1 in *.*) decimals=${1#*.}; decimals=${#decimals} ;; esac
  [ "$(awk -v v="$2" -v d="$decimals" 'BEGIN {printf "%.*f", d, v}')" = "$1" ]
}
wrong=()
checked=0
while IFS='|' read -r _ install own without with _; do
  row=$(tr -d '` ' <<<"$install")
  install=$(sed 's/^ *//; s/ *$//' <<<"$install")
  case $row in
    plugkit) package=plugkit ;;
    plugkit+plugkit-*) package=${row#plugkit+} ;;
    allthree) package= row=all-three ;;
    *) wrong+=("a row the test does not know: $install"); continue ;;
  esac
  if [ -n "$package" ]; then
    figure=$(sed -n 's/^ *\([0-9.]*\) MB:.*/\1/p' <<<"$own")
    kib=${ours[$package]}
    if [ -z "$figure" ] || ! matches "$figure" "$(mb "$kib" 3)"; then
      wrong+=("$install, the package itself: '${own:0:20}...', but $package's Installed-Size is $kib KiB, $(mb "$kib") MB")
    fi
    checked=$((checked + 1))
  fi
  for cell in "without:$without:$row" "with:$with:$row+recommends"; do
    IFS=: read -r column text label <<<"$cell"
    [ -n "${closure_n[$label]:-}" ] || continue
    read -r n _ figure _ <<<"$(tr -d ',' <<<"$text")"
    if [ "${n:-}" != "${closure_n[$label]}" ] || [ -z "${figure:-}" ] || ! matches "$figure" "${closure_mb[$label]}"; then
      wrong+=("$install, $column Recommends: '$(sed 's/^ *//; s/ *$//' <<<"$text")', measured ${closure_n[$label]} packages, ${closure_mb[$label]} MB")
    fi
    checked=$((checked + 1))
  done
done < <(awk '/^\| install \| the package itself/ {on = 1; getline; next} on && !/^\|/ {exit} on' "$readme")
[ "$checked" = $((3 + ${#closure_n[@]})) ] ||
  wrong+=("the README's table of sizes gives $checked of the $((3 + ${#closure_n[@]})) figures measured here")
if [ ${#wrong[@]} -gt 0 ]; then
  printf '  %s\n' "${wrong[@]}"
  fail "the README's table of sizes is not what the packages weigh (above)"
fi
say "the README's table of sizes gives the packages' figures"

# The install itself: Depends only, so that nothing recommended hides a
# missing dependency of splash; then plugkit's Recommends for midi and speaker.
say "apt-get install --no-install-recommends ./plugkit*.deb"
t=$SECONDS
in_root sh -c 'cd "$0" && exec apt-get "$@" -y -q --no-install-recommends install ./*.deb' \
  "$d" "${apt_opts[@]}" >"$top/install.log" 2>&1 ||
  { tail -30 "$top/install.log"; fail "apt-get install ./plugkit*.deb failed"; }
mapfile -t recommends < <(dpkg-deb -f "${deb[plugkit]}" Recommends | tr ',' '\n' | sed 's/|.*//; s/(.*//; s/[[:space:]]//g' | grep -v '^$')
in_root apt-get "${apt_opts[@]}" -y -q --no-install-recommends install "${recommends[@]}" >>"$top/install.log" 2>&1 ||
  { tail -30 "$top/install.log"; fail "plugkit's Recommends (${recommends[*]}) did not install"; }
say "installed in $((SECONDS - t)) s: $(grep -c '^Setting up' "$top/install.log") packages"
in_root dpkg -s plugkit plugkit-splash plugkit-netc | grep -q '^Status: install ok installed' ||
  fail "the packages are not installed"

# ---- every installed example, as an unprivileged user ---------------------------

# A display of our own (Xvfb picks a free number) with a window manager, so
# that the splash window takes the focus and Enter reaches its OK button.
exec 8>"$top/displayfd"
Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp >"$top/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 8>&-
for _ in $(seq 200); do [ -s "$top/displayfd" ] && break; sleep 0.05; done
[ -s "$top/displayfd" ] || fail "Xvfb did not start: $(cat "$top/xvfb.log")"
display=:$(head -1 "$top/displayfd")
DISPLAY=$display openbox >/dev/null 2>&1 &
wm_pid=$!
mkdir -p "$root/tmp/.X11-unix"
mount_in --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

examples=/usr/share/doc/plugkit/examples
as_user() {
  chroot --userspec=$user_id:$user_id "$root" env -i HOME=/home/tester USER=tester LANG=C.UTF-8 \
    PATH=/usr/bin:/bin "$@"
}
names=$(cd "$root$examples" && ls ./*.phs | sed 's|^\./||')
[ "$(wc -w <<<"$names")" -ge 5 ] || fail "only these examples are installed: $names"
# documented SCRIPT: the command line the installed examples/README.md gives
# for SCRIPT (run from that folder), with --strict.
documented() {
  awk -v s="plughost .*$1" '/^```/ {inside = !inside; next} inside && $0 ~ s {sub(/ +#.*/, ""); print; exit}' \
    "$root$examples/README.md" | sed 's/plughost /plughost --strict /'
}
for script in $names; do
  log=$top/${script%.phs}.log
  command=$(documented "$script")
  [ -n "$command" ] || fail "the installed examples/README.md gives no command line for $script"
  case $script in
    splash.phs)
      as_user DISPLAY="$display" sh -c "cd $examples && $command" >"$log" 2>&1 &
      host=$!
      # The script says when ABOUT comes; the OK button then waits for Enter.
      for _ in $(seq 600); do grep -q '^ABOUT' "$log" && break; kill -0 $host 2>/dev/null || break; sleep 0.1; done
      grep -q '^ABOUT' "$log" || { wait $host; cat "$log"; fail "$script did not reach ABOUT"; }
      rc=0
      for _ in $(seq 100); do
        kill -0 $host 2>/dev/null || break
        DISPLAY=$display xdotool key Return 2>/dev/null || true
        sleep 0.2
      done
      if kill -0 $host 2>/dev/null; then kill $host; wait $host; cat "$log"; fail "$script did not end after Enter at ABOUT"; fi
      wait $host || rc=$?
      [ $rc = 0 ] || { cat "$log"; fail "$script failed (exit $rc)"; }
      extra= ;;
    *)
      # Sound goes to SDL's disk driver (there is no sound device here); the
      # songs of midi and speaker must arrive there.
      raw=/tmp/${script%.phs}.raw
      as_user SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$raw sh -c "cd $examples && $command" \
        >"$log" 2>&1 || { cat "$log"; echo "(as tester, in $examples: $command)"; fail "$script failed"; }
      extra=
      case $script in
        render.phs)
          # The files its command line names, as that user's shell reads them.
          for setting in PLUGKIT_MIDI=smf: PLUGKIT_SPEAKER=wav:; do
            file=$(as_user sh -c "cd $examples && printf %s $(sed -n "s/.*$setting\([^ ]*\).*/\1/p" <<<"$command")")
            case $file in /*) ;; *) file=$examples/$file ;; esac
            head -c 4 "$root$file" 2>/dev/null | grep -qE '^(MThd|RIFF)$' ||
              { cat "$log"; fail "$script wrote no ${setting#*=} file to $file"; }
            extra="$extra $file"
          done
          extra=" (wrote$extra)" ;;
        midi.phs | speaker.phs)
          # The driver writes silence while the device is open, so bytes
          # prove nothing: the song must be heard, from its first note,
          # middle C (C_1) in both. The synthesizer writes float stereo at
          # 44.1 kHz, the speaker's timer 16-bit mono at 48 kHz.
          samples="s16 1 48000"
          if [ $script = midi.phs ]; then samples="f32 2 44100"; fi
          [ -x "$build/bin/audio_heard" ] || fail "no $build/bin/audio_heard to hear the song with"
          heard=$("$build/bin/audio_heard" "$root$raw" $samples 261.63) ||
            { cat "$log"; fail "$script: no song in SDL's disk driver's file: $heard"; }
          extra=" ($heard)" ;;
      esac ;;
  esac
  say "$script ran as an unprivileged user$extra"
done
grep -q 'media/.*\.ico' "$root$examples/splash.phs" && grep -q 'media/.*\.emf' "$root$examples/splash.phs" &&
  grep -q 'media/.*\.wmf' "$root$examples/splash.phs" && grep -q 'media/.*\.bmp' "$root$examples/splash.phs" &&
  grep -q 'media/.*\.avi' "$root$examples/splash.phs" ||
  fail "the splash example does not show every kind of picture and a clip"
say "passed"
