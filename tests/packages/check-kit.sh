#!/bin/bash
# The plug-in kit as its users get it: the plugkit-dev package.
#
# 1. Always (no root, no network): plugkit-dev unpacked with dpkg -x
#    anywhere makes a plug-in with its template (plugkit-new-plugin), which
#    configures against that unpacked kit, taking the frame from there (and
#    builds, when part 2 cannot run): the kit finds its files from where it
#    lies.
# 2. As root, when Debian's archive answers, in the package tests' fresh
#    minimal Debian 12 root (tests/packages/apt-root.sh), as an unprivileged
#    user, with the commands a user types (each step timed):
#    - apt installs plugkit, plugkit-dev and the MinGW cross compilers;
#    - plugkit-new-plugin makes a plug-in, which is built out of any source
#      tree for Linux, win32 and win64, and passes its own test and the
#      conformance tests there (those needing Wine or clang, which the root
#      does not have, report themselves skipped);
#    - the installed plughost loads it, runs its example and shows its help;
#    - with this machine's 64-bit Wine: the win64 build's own test and
#      conformance run, and plughost.exe (WIN64_BIN) loads the DLL, runs the
#      example and shows the help.
#
#   check-kit.sh BUILD_DIR WIN64_BIN [CACHE_DIR]   (CACHE_DIR default BUILD_DIR/apt-root)
#   PLUGKIT_APT_MIRROR=URL                         Debian archive (default deb.debian.org)
#
# Exit status: 0 passed; 1 failed; 77 skipped after part 1 passed, with the
# reason.
set -euo pipefail
build=$(cd "$1" && pwd)
win64_bin=$(cd "$2" 2>/dev/null && pwd) || win64_bin=$2
cache=${3:-$build/apt-root}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
mirror=${PLUGKIT_APT_MIRROR:-http://deb.debian.org/debian}
suite=bookworm
user_id=4242
here=$(cd "$(dirname "$0")" && pwd)

say() { printf 'package.kit: %s\n' "$*"; }
fail() { say "FAILED: $*"; exit 1; }
skip() { say "SKIPPED (the apt install): $*"; exit 77; }
t=$SECONDS
timed() { say "  ($((SECONDS - t)) s) $1"; t=$SECONDS; }

work=$(mktemp -d)
root=
top=
mounts=()
cleanup() {
  set +e
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"; done
  if grep -qF " $work" /proc/self/mounts || { [ -n "$root" ] && grep -qF " $root" /proc/self/mounts; }; then
    say "left $work in place: something is still mounted there"
  else
    rm -rf "$work"
    [ -n "$top" ] && rm -rf "$top"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# ---- 1. the unpacked kit ------------------------------------------------------------

(cd "$build" && cpack -G DEB -B "$work/out" -D 'CPACK_COMPONENTS_ALL=runtime;doc;dev' \
  >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
dev=$(ls "$work"/out/plugkit-dev_*.deb 2>/dev/null | head -1)
core=$(ls "$work"/out/plugkit_*.deb 2>/dev/null | head -1)
[ -n "$dev" ] && [ -n "$core" ] || fail "cpack made no plugkit-dev or plugkit package"
[ "$(dpkg-deb -f "$dev" Architecture)" = all ] || fail "plugkit-dev is not Architecture: all"
x=$work/x
dpkg-deb -x "$dev" "$x"
for f in usr/bin/plugkit-new-plugin usr/share/plugkit/include/plugkit/plugframe.h \
         usr/share/plugkit/include/plugkit/test_host.h usr/share/plugkit/include/plugkit/description.h usr/share/plugkit/cmake/plugkitConfig.cmake \
         usr/share/plugkit/cmake/mingw-i686.cmake usr/share/plugkit/cmake/mingw-x86_64.cmake \
         usr/share/plugkit/frame/plugframe.cpp usr/share/plugkit/frame/exports.def \
         usr/share/doc/plugkit-dev/copyright; do
  [ -e "$x/$f" ] || fail "$f is not in plugkit-dev"
done
(cd "$work" && "$x/usr/bin/plugkit-new-plugin" tally >/dev/null) || fail "plugkit-new-plugin failed"
cmake -S "$work/tally" -B "$work/tally/build" -DCMAKE_PREFIX_PATH="$x/usr" >"$work/unpacked.log" 2>&1 ||
  { cat "$work/unpacked.log"; fail "a plug-in made with the unpacked kit does not configure"; }
grep -rqF "$x/usr/share/plugkit/frame/plugframe.cpp" --include='*.make' --include='*.ninja' "$work/tally/build" ||
  fail "the unpacked kit does not build its frame from where it lies"
# Without root there is no later build: this one proves the unpacked kit.
if [ "$(id -u)" -ne 0 ]; then
  cmake --build "$work/tally/build" --target tally >>"$work/unpacked.log" 2>&1 ||
    { cat "$work/unpacked.log"; fail "a plug-in made with the unpacked kit does not build"; }
fi
timed "the unpacked kit makes a plug-in that configures against it"

# ---- 2. apt into the minimal root, as a user ------------------------------------------

[ "$(id -u)" -eq 0 ] || skip "it needs root (debootstrap, chroot, mount)"
for tool in debootstrap chroot; do
  command -v $tool >/dev/null || skip "$tool is not installed (scripts/packages/base.txt)"
done
# shellcheck source=scripts/archive.sh
. "$here/../../scripts/archive.sh"
archive_reachable "$mirror" "$suite" || skip "Debian's archive ($mirror) cannot be reached"
# shellcheck source=tests/packages/apt-root.sh
. "$here/apt-root.sh"
# The compilers (plugkit-dev's Depends and the MinGW cross compilers) come
# from a layer over the minimal root that the first run installs and later
# runs reuse; apt then installs the packages themselves into each run.
mapfile -t tools < <(dpkg-deb -f "$dev" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*//; s/[[:space:]]//g' | grep -v '^$')
tools+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64)
apt_root_open "$cache" "${tools[@]}" ||
  skip "apt-get update in the minimal root failed: $(tail -1 "$top/update.log")"
timed "the minimal root is ready, with ${tools[*]}"
mkdir -p "$root/tmp/debs"
cp "$dev" "$core" "$root/tmp/debs/"

say "# apt-get install --no-install-recommends ./plugkit_*.deb ./plugkit-dev_*.deb g++-mingw-w64-i686 g++-mingw-w64-x86-64"
in_root sh -c 'cd /tmp/debs && exec apt-get "$@" -y -q --no-install-recommends install ./*.deb \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64' sh "${apt_opts[@]}" >"$top/install.log" 2>&1 ||
  { tail -30 "$top/install.log"; fail "apt-get install of plugkit-dev and the MinGW compilers failed"; }
timed "installed: $(grep -c '^Setting up' "$top/install.log") packages"

# user CMD: CMD as the user, in their home folder, shown as typed.
user() {
  say "\$ $1"
  as_user sh -c "cd && $1" >"$top/step.log" 2>&1 || { cat "$top/step.log"; fail "$1"; }
}
user "plugkit-new-plugin tally"
timed "made"
user "cmake -S tally -B tally/build && cmake --build tally/build -j2"
timed "built for Linux"
user "ctest --test-dir tally/build --output-on-failure"
grep -E 'tests passed|Skipped|Not Run' "$top/step.log" | sed 's/^/    /'
grep -q 'tally.conformance.asan .*Passed' "$top/step.log" || fail "the ASan conformance run did not pass"
timed "tested on Linux"
for arch in win32 win64; do
  user "cmake -S tally -B tally/build-$arch -DCMAKE_TOOLCHAIN_FILE=\$(plugkit-new-plugin --toolchain $arch) && cmake --build tally/build-$arch -j2"
  timed "built for $arch"
  user "ctest --test-dir tally/build-$arch --output-on-failure"
  grep -q "tally.conformance.exports .*Passed" "$top/step.log" || { cat "$top/step.log"; fail "the $arch exports check did not pass"; }
  grep -E 'tests passed|Skipped' "$top/step.log" | sed 's/^/    /'
  timed "tested on $arch (the exports; Wine is not in the root)"
done

user "cd tally/examples && PLUGKIT_PLUGIN_PATH=\$HOME/tally/build plughost --strict tally.phs"
grep -qx 'tally: ok' "$top/step.log" || { cat "$top/step.log"; fail "the example did not end"; }
user "PLUGKIT_PLUGIN_PATH=\$HOME/tally/build plughost -e 'help tally'"
grep -q 'ADD' "$top/step.log" && grep -q 'CLEAR' "$top/step.log" && grep -q '33' "$top/step.log" ||
  { cat "$top/step.log"; fail "plughost's help does not show tally's commands and statuses"; }
timed "plughost loads tally, runs its example, shows its help"

# ---- the win64 DLL under this machine's Wine -------------------------------------------

wine_run=$here/../../kit/conformance/wine-run.sh
w=$root/home/tester/tally
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
if [ ! -x /usr/lib/wine/wine64 ] && ! command -v wine64 >/dev/null; then
  say "no 64-bit Wine here: the win64 DLL was not run"
elif [ ! -f "$win64_bin/plughost.exe" ]; then
  fail "no plughost.exe in $win64_bin: build the win64 preset first"
else
  sh "$wine_run" win64 "$w/build-win64/tally_test.exe" "$w/build-win64/tally.dll" >"$top/wine.log" 2>&1 ||
    { cat "$top/wine.log"; fail "tally's own test under Wine"; }
  sh "$wine_run" win64 "$w/build-win64/plugkit_conformance.exe" "$w/build-win64/tally.dll" >"$top/wine.log" 2>&1 ||
    { cat "$top/wine.log"; fail "the conformance calls under Wine"; }
  timed "win64: tally's own test and the conformance calls pass under Wine"
  out=$(cd "$w/examples" && PLUGKIT_PLUGIN_PATH=$(winpath "$w/build-win64") \
        sh "$wine_run" win64 "$win64_bin/plughost.exe" --strict tally.phs 2>&1) ||
    { echo "$out"; fail "plughost.exe did not run tally.phs"; }
  grep -q 'tally: ok' <<<"$out" || { echo "$out"; fail "plughost.exe: the example did not end"; }
  out=$(PLUGKIT_PLUGIN_PATH=$(winpath "$w/build-win64") \
        sh "$wine_run" win64 "$win64_bin/plughost.exe" -e 'help tally' 2>&1) || true
  grep -q 'ADD' <<<"$out" && grep -q '33' <<<"$out" ||
    { echo "$out"; fail "plughost.exe's help does not show tally's commands and statuses"; }
  timed "plughost.exe (64-bit, Wine) loads tally.dll, runs its example, shows its help"
fi
say "passed"
