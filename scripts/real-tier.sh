#!/bin/bash
# The real-machine tier: the built plug-ins run on an emulated PC (QEMU's
# full-system x86 emulator, no KVM needed) booting a Debian 12 system built
# from Debian's packages. There they meet real devices that the build
# machines lack: the 8254 timer and PC speaker (QEMU writes its sound to a
# WAV file, judged here), the pcspkr tone device and the console, the ALSA
# sequencer, the kernel's cifs, and a CPU that runs i386 code, so the 32-bit
# DLLs run under 32-bit Wine with the 32-bit plughost.exe.
#
#   bash scripts/real-tier.sh          # after the linux, win32 and win64 builds
#   PLUGKIT_SKIP_REAL=1 ...            # skip the tier (quick local runs)
#   PLUGKIT_REAL_MIRROR=URL            # Debian archive (default deb.debian.org)
#   PLUGKIT_REAL_ONLY=speaker,midi     # only these parts (speaker netc wine32 midi doctor)
#   PLUGKIT_REAL_IMAGE=DIR             # boot a guest image built before
#
# The guest system is cached in build/real/image/ (keyed by its package list
# and this script's build steps); a second run reuses it. The guest has no
# network device; the checks run from its own disk and power it off.
#
# Prints one line per check and a summary. Exit status: 0 every check passed;
# 77 skipped (PLUGKIT_SKIP_REAL, or Debian's archive cannot be reached at
# all: an infrastructure failure, reported as SKIPPED, never as a pass);
# 1 anything else.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
real=$root/build/real
mirror=${PLUGKIT_REAL_MIRROR:-http://deb.debian.org/debian}
suite=bookworm
started=$SECONDS

say() { printf 'real-tier: %s\n' "$*"; }
skip() { say "SKIPPED: $*"; exit 77; }
die() { say "FAILED: $*"; exit 1; }

if [ "${PLUGKIT_SKIP_REAL:-0}" = 1 ]; then
  skip "PLUGKIT_SKIP_REAL=1"
fi

# retry N SECONDS COMMAND...: up to N attempts, each bounded in time.
retry() {
  local tries=$1 limit=$2 i
  shift 2
  for ((i = 1; i <= tries; i++)); do
    timeout --kill-after=10 "$limit" "$@" && return 0
    say "attempt $i of $tries failed: $*"
    sleep $((i * 5))
  done
  return 1
}

# ---- the guest system --------------------------------------------------------

# The first program the guest's kernel runs. It stays the same for every run;
# the checks themselves come on the payload disk.
stub_init() {
  cat <<'STUB'
#!/bin/bash
# Mounts what the checks need and hands over to the payload's init script.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmp /dev/shm
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
mkdir -p /payload
if mount -o ro /dev/vdb /payload && [ -x /payload/tests/real/guest-init.sh ]; then
  /payload/tests/real/guest-init.sh
else
  echo "plugkit-init: no payload disk"
fi
sync
echo o > /proc/sysrq-trigger
sleep 30
STUB
}

image_key() {
  { grep -v '^#' tests/real/guest-packages.txt; declare -f build_image stub_init; echo "$mirror $suite"; } |
    sha256sum | cut -c1-16
}

guest_packages() { grep -v '^\s*#' tests/real/guest-packages.txt | grep -v '^\s*$'; }

# build_image DIR: debootstrap, then the packages with apt inside the new
# system, then a plain ext4 image of it with the kernel and initrd beside.
build_image() {
  local dir=$1 fs=$1/rootfs
  rm -rf "$dir"
  mkdir -p "$dir"
  say "image: debootstrap $suite (minbase) from $mirror"
  local ok=0 i
  for i in 1 2 3; do
    rm -rf "$fs"
    if timeout --kill-after=10 900 debootstrap --variant=minbase "$suite" "$fs" "$mirror" \
         >"$dir/debootstrap.log" 2>&1; then
      ok=1; break
    fi
    say "debootstrap attempt $i failed: $(tail -1 "$dir/debootstrap.log")"
    sleep $((i * 5))
  done
  [ $ok = 1 ] || return 1

  # No service starts inside the build; the kernel's initrd is built for the
  # virtio disk the guest boots from.
  printf '#!/bin/sh\nexit 101\n' >"$fs/usr/sbin/policy-rc.d"
  chmod 755 "$fs/usr/sbin/policy-rc.d"
  echo "deb $mirror $suite main" >"$fs/etc/apt/sources.list"
  mount --bind /proc "$fs/proc" && mount --bind /sys "$fs/sys" && mount --bind /dev "$fs/dev" ||
    return 1
  # The initrd is made once, after everything is installed (the kernel and
  # its triggers would each make it again); dpkg skips its fsyncs, since a
  # failed build is thrown away anyway.
  local rc=0
  {
    chroot "$fs" dpkg-divert --local --rename --add /usr/sbin/update-initramfs &&
    printf '#!/bin/sh\nexit 0\n' >"$fs/usr/sbin/update-initramfs" &&
    chmod 755 "$fs/usr/sbin/update-initramfs" &&
    chroot "$fs" dpkg --add-architecture i386 &&
    retry 3 600 chroot "$fs" apt-get -o Acquire::Retries=5 update &&
    retry 3 1800 chroot "$fs" env DEBIAN_FRONTEND=noninteractive apt-get -y -o Acquire::Retries=5 \
      -o Dpkg::Use-Pty=0 -o Dpkg::Options::=--force-unsafe-io --no-install-recommends \
      install $(guest_packages) &&
    chroot "$fs" apt-get clean &&
    rm "$fs/usr/sbin/update-initramfs" &&
    chroot "$fs" dpkg-divert --local --rename --remove /usr/sbin/update-initramfs &&
    chroot "$fs" update-initramfs -c -k all
  } >"$dir/apt.log" 2>&1 || rc=1
  umount "$fs/dev" "$fs/sys" "$fs/proc"
  if [ $rc != 0 ]; then
    say "image: package installation failed:"; tail -20 "$dir/apt.log"; return 1
  fi
  rm -f "$fs/usr/sbin/policy-rc.d"
  stub_init >"$fs/sbin/plugkit-init"
  chmod 755 "$fs/sbin/plugkit-init"
  echo plugkit-guest >"$fs/etc/hostname"
  rm -rf "$fs"/var/lib/apt/lists/* "$fs"/usr/share/doc/* "$fs"/usr/share/man/* "$fs"/usr/share/locale/*

  cp -L "$fs/vmlinuz" "$dir/vmlinuz" && cp -L "$fs/initrd.img" "$dir/initrd.img" || return 1
  local mb
  mb=$(du -sm "$fs" | cut -f1)
  mkfs.ext4 -q -F -L plugkit -d "$fs" "$dir/root.img" "$((mb * 13 / 10 + 768))M" || return 1
  rm -rf "$fs"
}

# shellcheck source=scripts/archive.sh
. "$root/scripts/archive.sh"

ensure_image() {
  key=$(image_key)
  image=$real/image/$key
  if [ -f "$image/ready" ]; then
    say "image: reusing $image"
    return 0
  fi
  for tool in debootstrap mkfs.ext4 chroot; do
    command -v $tool >/dev/null || die "$tool is not installed (scripts/packages/real.txt)"
  done
  archive_reachable "$mirror" "$suite" || skip "Debian's archive ($mirror) cannot be reached"
  rm -rf "$real/image"
  local t=$SECONDS
  build_image "$image" || die "the guest image could not be built (logs in $image)"
  touch "$image/ready"
  say "image: built in $((SECONDS - t)) s ($(du -sh "$image/root.img" | cut -f1) on disk)"
}

if [ "${1:-}" = image ]; then
  ensure_image
  exit 0
fi

# ---- the payload: what this build made, and the checks -------------------------

make_payload() {
  local p=$run/payload
  rm -rf "$p"
  mkdir -p "$p/linux" "$p/win32" "$p/win64" "$p/tests"
  local linux=build/linux/bin
  for f in plughost html.so midi.so speaker.so netc.so speaker_test; do
    [ -f "$linux/$f" ] || die "$linux/$f is missing: build the linux preset first"
    cp "$linux/$f" "$p/linux/"
  done
  cp "$linux"/*.so "$p/linux/"
  # Helper programs the plug-ins run from their own folder (netc's share check).
  for f in netc-smbcheck; do
    [ -f "$linux/$f" ] && cp "$linux/$f" "$p/linux/"
  done
  ls build/win32/bin/*.dll >/dev/null 2>&1 || die "build/win32/bin has no DLLs: build the win32 preset first"
  cp build/win32/bin/* "$p/win32/"
  cp build/win64/bin/* "$p/win64/" 2>/dev/null || say "build/win64/bin is empty: the guest gets no 64-bit build"
  gcc -O2 -Wall -Wextra -Werror -o "$p/linux/seq_sink" tests/real/seq_sink.c -lasound ||
    die "tests/real/seq_sink.c does not build"
  i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -o "$p/cdecl_host.exe" kit/conformance/cdecl_host.c ||
    die "kit/conformance/cdecl_host.c does not build"
  g++ -std=c++20 -O2 -Wall -Wextra -Werror -Itests/audio -o "$run/wav_judge" \
    tests/real/wav_judge.cpp tests/audio/audio.cpp || die "tests/real/wav_judge.cpp does not build"
  cp -a tests/netc tests/real "$p/tests/"
  # The guest runs every part's scripts from one folder, tests/scripts/<part>/,
  # with the splash fixtures beside them in tests/scripts/fixtures/.
  local part
  for part in html host midi speaker netc splash; do
    mkdir -p "$p/tests/scripts/$part"
    cp tests/$part/scripts/*.phs "$p/tests/scripts/$part/"
  done
  cp -a tests/netc/smb "$p/tests/scripts/netc/smb"
  # The pictures and clips the splash scripts show.
  if [ -x "$linux/make_fixtures" ]; then
    mkdir -p "$p/tests/scripts/fixtures"
    "$linux/make_fixtures" "$p/tests/scripts/fixtures" >/dev/null || die "make_fixtures failed"
  else
    say "$linux/make_fixtures is missing: the splash scripts will miss their fixtures"
  fi
  local mb
  mb=$(du -sm "$p" | cut -f1)
  mkfs.ext4 -q -F -L payload -d "$p" "$run/payload.img" "$((mb + 64))M" || die "the payload disk could not be made"
}

# ---- run --------------------------------------------------------------------------

for tool in qemu-system-x86_64 qemu-img gcc g++ i686-w64-mingw32-gcc; do
  command -v $tool >/dev/null || die "$tool is not installed (scripts/packages/)"
done
if [ -n "${PLUGKIT_REAL_IMAGE:-}" ]; then
  image=$PLUGKIT_REAL_IMAGE  # a guest image built before, for working on the checks
else
  ensure_image
fi
run=$real/run
rm -rf "$run"
mkdir -p "$run"
make_payload
declare -a lines=()

# boot NAME PARTS ICOUNT...: one boot of the emulated PC running the given
# parts of the checks on a fresh copy of the guest's disk; its results land
# in $run/NAME/, its lines in `lines`.
boot() {
  local name=$1 parts=$2 dir=$run/$1 t rc
  shift 2
  if [ -n "${PLUGKIT_REAL_ONLY:-}" ]; then
    parts=$(tr ',' '\n' <<<"$parts" | grep -Fx -f <(tr ',' '\n' <<<"$PLUGKIT_REAL_ONLY") | paste -sd,)
    [ -n "$parts" ] || return 0
  fi
  mkdir -p "$dir"
  qemu-img create -q -f qcow2 -F raw -b "$image/root.img" "$dir/root.qcow2" || die "qemu-img failed"
  truncate -s 64M "$dir/results.img"
  say "booting the emulated PC for: $parts"
  t=$SECONDS
  # One CPU (a second one saved only seconds), 2 GiB, no network device; the
  # PC speaker's sound goes to a WAV file, sampled finely enough for lengths.
  timeout --kill-after=20 "${PLUGKIT_REAL_TIMEOUT:-1200}" qemu-system-x86_64 \
    -machine pc,pcspk-audiodev=snd0 \
    -audiodev "wav,id=snd0,path=$dir/speaker.wav,out.frequency=44100,out.channels=1,timer-period=1000" \
    "$@" -m 2048 -smp 1 -nic none -no-reboot -display none -monitor none -serial "file:$dir/serial.txt" \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 init=/sbin/plugkit-init panic=5 quiet plugkit.only=$parts" \
    -drive "file=$dir/root.qcow2,if=virtio,format=qcow2" \
    -drive "file=$run/payload.img,if=virtio,format=raw,readonly=on" \
    -drive "file=$dir/results.img,if=virtio,format=raw" \
    >"$dir/qemu.log" 2>&1
  rc=$?
  say "the emulated PC ran $parts for $((SECONDS - t)) s"
  rm -f "$dir/root.qcow2"
  if [ $rc != 0 ]; then
    lines+=("FAIL guest.$name: QEMU ended with status $rc (124: timeout; $dir/qemu.log, $dir/serial.txt)")
  fi
  if ! (cd "$dir" && tar -xf results.img 2>/dev/null) || [ ! -f "$dir/results/checks.txt" ]; then
    lines+=("FAIL guest.$name.results: the guest left no results (console: $dir/serial.txt)")
    tail -40 "$dir/serial.txt" 2>/dev/null
    return 0
  fi
  mapfile -t -O "${#lines[@]}" lines <"$dir/results/checks.txt"
  [ -f "$dir/results/port61.txt" ] && say "$(cat "$dir/results/port61.txt")"
  if [ -f "$dir/results/tones.txt" ]; then
    "$run/wav_judge" "$dir/speaker.wav" "$dir/results/tones.txt" "${PLUGKIT_REAL_LENGTH_MS:-10}" \
      >"$dir/wav_judge.txt" 2>&1
    mapfile -t -O "${#lines[@]}" lines < <(grep -E '^(PASS|FAIL|SKIP) ' "$dir/wav_judge.txt")
    grep -q '^FAIL\|^PASS' "$dir/wav_judge.txt" ||
      lines+=("FAIL speaker.recording: $(tail -1 "$dir/wav_judge.txt")")
  fi
}

t0=$SECONDS
# The speaker on a clock that counts the guest's instructions (icount, 8 ns
# each) and jumps ahead while the guest sleeps: the timer, the recording and
# the guest's waits share one time base however busy the host is. (On real
# time a loaded host wakes the guest late while the recording runs on, so
# tones come out tens of ms too long, and polling the timer sees too few
# edges.) Not for the rest: there a wait for the disk would let that clock
# run ahead.
boot speaker speaker -icount shift=3,sleep=off
boot devices netc,wine32,midi,doctor
guest_s=$((SECONDS - t0))

passed=0 failed=0 skipped=0
for line in "${lines[@]}"; do
  say "$line"
  case $line in
    PASS*) passed=$((passed + 1)) ;;
    SKIP*) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)) ;;
  esac
done
if [ $failed != 0 ]; then
  for line in "${lines[@]}"; do
    case $line in
      FAIL*log:*)
        log=$(sed -n 's/.*log: \([^)]*\)).*/\1/p' <<<"$line")
        for f in "$run"/*/results/"$log"; do
          [ -f "$f" ] && { echo "--- $log"; tail -30 "$f"; }
        done ;;
    esac
  done
  grep -q '^FAIL speaker' <<<"$(printf '%s\n' "${lines[@]}")" && cat "$run"/speaker/wav_judge.txt
fi
total=$((SECONDS - started))
say "summary: $passed passed, $failed failed, $skipped skipped in $total s (guest $guest_s s)"
[ $failed = 0 ] && [ $passed -gt 0 ]
