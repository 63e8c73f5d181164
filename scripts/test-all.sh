#!/bin/bash
# Installs what is needed, builds every preset and runs every test:
# Linux (native), ASan + UBSan, the Windows DLLs (32- and 64-bit; the script
# tests run under 64-bit Wine, the 32-bit DLLs are checked statically) and a
# short run of every fuzz target.
#
#   bash scripts/test-all.sh            # everything (as root: installs packages)
#   PLUGKIT_SKIP_INSTALL=1 ...          # skip the package installation
#   PLUGKIT_WINE32=1 ...                # also run the script tests against the
#                                       # 32-bit DLLs under 32-bit Wine (slow;
#                                       # needs a machine whose Wine runs i386)
#   PLUGKIT_FUZZ_SECONDS=N              # seconds per fuzz target (default 20)
#   PLUGKIT_TEST_DISPLAY=:N             # the X display to start (default :99)
#   PLUGKIT_SKIP_REAL=1                 # skip the real-machine tier (the
#                                       # emulated PC, scripts/real-tier.sh)
#   PLUGKIT_SOAK_COMMANDS=N             # calls per soak run (default: each
#                                       # run's own, a few minutes in all)
# At its end it prints what the run cost: the packages it installed, with
# apt's figures for them, and its own run time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

# installed_packages: the installed packages, one a line, sorted.
installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' 2>/dev/null | awk '$1 == "ii" {print $2}' | sort
}
new_packages=
if [ "${PLUGKIT_SKIP_INSTALL:-0}" != 1 ]; then
  step "installing packages"
  before=$(installed_packages)
  bash scripts/setup.sh
  new_packages=$(comm -13 <(echo "$before") <(installed_packages))
fi

# The emulated PC's guest image (debootstrap, mostly waiting on the disk and
# the archive) is made while the builds keep the processors busy; the tier
# itself runs after the tests (scripts/real-tier.sh reuses the image).
image_pid=
if [ "${PLUGKIT_SKIP_REAL:-0}" != 1 ]; then
  mkdir -p build
  bash scripts/real-tier.sh image >build/real-image.log 2>&1 &
  image_pid=$!
fi

step "building: win64, win32"
cmake --preset win64 >/dev/null
cmake --build build/win64 -j "$jobs"
# The win32 build makes the Windows zip, which carries the win64 build too.
cmake --preset win32 -DPLUGKIT_WIN64_BUILD_DIR="$root/build/win64" >/dev/null
cmake --build build/win32 -j "$jobs"

step "building: linux"
cmake --preset linux -DPLUGKIT_TESTS=ON -DPLUGKIT_BENCH=ON -DPLUGKIT_WIN_BIN_DIR="$root/build/win64/bin" >/dev/null
cmake --build build/linux -j "$jobs"

step "building: linux-asan"
cmake --preset linux-asan -DPLUGKIT_TESTS=ON >/dev/null
cmake --build build/linux-asan -j "$jobs"

step "building: fuzz"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs"

step "starting the X server and the Wine prefix"
export DISPLAY=${PLUGKIT_TEST_DISPLAY:-:99}
# The X server and window manager started here are stopped at the end.
xserver=$(bash scripts/xserver.sh "$DISPLAY")
eval "$xserver"
trap 'for p in ${PLUGKIT_XSERVER_PIDS:-}; do kill "$p" 2>/dev/null || true; done' EXIT
export PLUGKIT_WINEPREFIX="$root/build/wineprefix"
WINEDEBUG=-all WINEPREFIX="$PLUGKIT_WINEPREFIX" WINEDLLOVERRIDES="mscoree,mshtml=" \
  timeout 300 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true

failed=0
# Every test set runs once; what failed runs once more (a net for a busy
# machine), and a test that passed only then is named at the end with the
# output of its first failure: a retry is never silent.
retried="$root/build/retried-tests.txt"
: >"$retried"
run_tests() {  # BUILD_DIR CTEST_ARGS...
  local dir=$1
  shift
  if ctest --test-dir "$dir" "$@" --output-on-failure; then return 0; fi
  local temp="$dir/Testing/Temporary"
  [ -s "$temp/LastTestsFailed.log" ] || return 1
  cp "$temp/LastTestsFailed.log" "$temp/FirstTryFailed.log"
  cp "$temp/LastTest.log" "$temp/FirstTry.log"
  echo "--- trying the failed tests of $dir once more"
  local rc=0
  ctest --test-dir "$dir" "$@" --rerun-failed --output-on-failure || rc=1
  local name
  while IFS=: read -r _ name; do
    [ -n "$name" ] || continue
    # Still failing: no retry that passed.
    if [ "$rc" != 0 ] && grep -qxF "$name" <(cut -d: -f2- "$temp/LastTestsFailed.log"); then continue; fi
    {
      echo "$dir: $name passed only on its second try; its first failure:"
      awk -v t="Test: $name" '$0 ~ /^[0-9]+\/[0-9]+ Test: / && substr($0, index($0, "Test: ")) == t {on=1}
        on {print "    " $0} on && /^<end of output>/ {exit}' "$temp/FirstTry.log" | tail -60
    } >>"$retried"
  done <"$temp/FirstTryFailed.log"
  return $rc
}

step "tests: linux (with Wine and the DLL checks)"
run_tests build/linux -j "$jobs" --timeout 600 -LE soak || failed=1

step "soak tier: every plug-in for a long run, watched for leaks (tests/soak)"
# PLUGKIT_SOAK_COMMANDS=N makes every run N calls long (docs/testing.md).
rm -f build/linux/soak-report.txt
run_tests build/linux -j "$jobs" -L soak || failed=1
[ -f build/linux/soak-report.txt ] && cat build/linux/soak-report.txt

step "tests: linux-asan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  run_tests build/linux-asan -j "$jobs" --timeout 900 -LE 'dll|package' || failed=1

# Every fuzz target for a short, bounded time, one after the other: one
# processor's work, so it runs beside the emulated PC (which keeps the other).
fuzz_all() {
  local rc=0 target name ext
  local -a seeds
  mkdir -p build/fuzz/corpus
  for target in build/fuzz/bin/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    mkdir -p "build/fuzz/corpus/$name"
    seeds=()
    # The clip reader starts from the generated test clips.
    if [ "$name" = avi_fuzz ] && ls build/linux/tests/splash/fixtures/*.avi >/dev/null 2>&1; then
      mkdir -p build/fuzz/seeds/avi && cp build/linux/tests/splash/fixtures/*.avi build/fuzz/seeds/avi/
      seeds=(build/fuzz/seeds/avi)
    fi
    # The format checks start from the generated fixtures of their format.
    case "$name" in
      bmp_check_fuzz|ico_check_fuzz|wmf_check_fuzz|emf_check_fuzz|avi_check_fuzz)
        ext=${name%%_check_fuzz}
        if ls build/linux/tests/splash/fixtures/*."$ext" >/dev/null 2>&1; then
          mkdir -p "build/fuzz/seeds/$ext" && cp build/linux/tests/splash/fixtures/*."$ext" "build/fuzz/seeds/$ext/"
          seeds=("build/fuzz/seeds/$ext")
        fi
        ;;
    esac
    if "$target" -max_total_time="${PLUGKIT_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 \
         "build/fuzz/corpus/$name" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1; then
      echo "$name: $(grep -Eo 'Done [0-9]+ runs' "build/fuzz/$name.log" | tail -1)"
    else
      echo "$name: FAILED"; tail -40 "build/fuzz/$name.log"; rc=1
    fi
  done

  return $rc
}
step "fuzzing: ${PLUGKIT_FUZZ_SECONDS:-20} s per target, beside the real-machine tier (below)"
fuzz_all >build/fuzz/summary.txt 2>&1 &
fuzz_pid=$!

step "real-machine tier: an emulated PC (scripts/real-tier.sh)"
if [ -n "$image_pid" ]; then
  wait "$image_pid" || true
  cat build/real-image.log
fi
real_rc=0
bash scripts/real-tier.sh || real_rc=$?
case $real_rc in
  0) ;;
  77) real_skipped=1 ;;
  *) failed=1 ;;
esac

if [ "${PLUGKIT_WINE32:-0}" = 1 ]; then
  step "tests: 32-bit DLLs under 32-bit Wine (slow mode)"
  cmake --preset linux -B build/linux-wine32 -DPLUGKIT_TESTS=ON -DPLUGKIT_WIN_BIN_DIR="$root/build/win32/bin" >/dev/null
  cmake --build build/linux-wine32 -j "$jobs"
  PLUGKIT_WINE=wine PLUGKIT_WINE_TIMEOUT=3600 \
    ctest --test-dir build/linux-wine32 -L wine --output-on-failure --timeout 7200 || failed=1
fi

step "fuzzing: ${PLUGKIT_FUZZ_SECONDS:-20} s per target (ran beside the real-machine tier)"
wait "$fuzz_pid" || failed=1
cat build/fuzz/summary.txt

step "what this run cost"
if [ -n "$new_packages" ]; then
  # shellcheck disable=SC2086
  echo "installed $(wc -l <<<"$new_packages") packages: $(apt-cache show --no-all-versions $new_packages 2>/dev/null |
    awk '/^Size:/ {d += $2} /^Installed-Size:/ {s += $2}
         END {printf "%.0f MB downloaded, %.0f MB on disk", d / 1e6, s * 1024 / 1e6}') (MB as apt counts: 10^6 bytes)"
else
  echo "installed no packages"
fi
echo "ran for $((SECONDS / 60)) min $((SECONDS % 60)) s"

step "retries"
if [ -s "$retried" ]; then
  cat "$retried"
else
  echo "no test was retried"
fi

if [ "$failed" != 0 ]; then
  step "FAILED"
  exit 1
fi
if [ "${real_skipped:-0}" = 1 ]; then
  step "all tests passed, but the real-machine tier was SKIPPED (see its line above)"
  exit 0
fi
step "all tests passed"
