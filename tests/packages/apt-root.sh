# Sourced by the package tests (check-deb.sh, check-kit.sh): a fresh minimal
# Debian 12 root (debootstrap --variant=minbase, cached in CACHE_DIR and
# shared by the tests, which take turns through its lock), and a throwaway
# overlay of it for one run, with apt's downloads kept in the cache.
#
# The caller sets mirror, suite and user_id, an array `mounts` (what its
# cleanup unmounts, last first) and the functions say and fail; then
#   apt_root_open CACHE_DIR [PACKAGE...]
#                              sets root (the run's root) and top (its
#                              folder, removed by the caller's cleanup); 1
#                              when apt-get update fails there ($top/update.log).
#                              PACKAGEs (tools a test needs, not what it
#                              tests) are installed once into a layer over
#                              the minimal root, cached beside it for the
#                              runs that ask for the same list
#   in_root CMD...             runs CMD in the root as root
#   as_user VAR=VALUE... CMD...  runs CMD in the root as the unprivileged user
#   apt_opts                   apt-get's options for the root
#   mount_in ARGS... TARGET    mounts and remembers TARGET for the cleanup

# build_base DIR: the minimal root, with the unprivileged user who runs the
# examples. Nothing of plugkit's goes in here.
build_base() {
  local fs=$1 i
  for i in 1 2 3; do
    rm -rf "$fs"
    timeout --kill-after=10 900 debootstrap --variant=minbase "$suite" "$fs" "$mirror" \
      >"$fs.log" 2>&1 && break
    say "debootstrap attempt $i failed: $(tail -1 "$fs.log")"
    [ $i = 3 ] && return 1
    sleep $((i * 5))
  done
  echo "deb $mirror $suite main" >"$fs/etc/apt/sources.list"
  printf '#!/bin/sh\nexit 101\n' >"$fs/usr/sbin/policy-rc.d"
  chmod 755 "$fs/usr/sbin/policy-rc.d"
  chroot "$fs" useradd -m -u $user_id -s /bin/sh tester
  rm -f "$fs"/var/cache/apt/archives/*.deb
}

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
apt_opts=(-o APT::Sandbox::User=root -o Acquire::Retries=5 -o Dpkg::Use-Pty=0
          -o Dpkg::Options::=--force-unsafe-io)
as_user() {
  chroot --userspec=$user_id:$user_id "$root" env -i HOME=/home/tester USER=tester LANG=C.UTF-8 \
    PATH=/usr/bin:/bin "$@"
}

apt_root_open() {
  local cache=$1 key base runs
  mkdir -p "$cache"
  exec 9>"$cache/lock"
  flock 9
  key=$({ declare -f build_base; echo "$mirror $suite $user_id"; } | sha256sum | cut -c1-16)
  base=$cache/base-$key
  if [ ! -f "$base.ready" ]; then
    rm -rf "$cache"/base-*
    t=$SECONDS
    say "building the minimal root (debootstrap --variant=minbase $suite) in $base"
    build_base "$base" || fail "the minimal root could not be built ($base.log)"
    touch "$base.ready"
    say "minimal root built in $((SECONDS - t)) s"
  fi

  # A throwaway root over the cached one; the packages apt fetches stay in the
  # cache for the next run.
  runs=$cache/runs
  mkdir -p "$runs" "$cache/archives/partial"
  local lower=$base tools=("${@:2}") layer
  if [ ${#tools[@]} -gt 0 ]; then
    layer=$cache/layer-$({ echo "$key"; printf '%s\n' "${tools[@]}"; } | sha256sum | cut -c1-16)
    if [ ! -f "$layer.ready" ] && ! apt_root_layer "$base" "$layer" "${tools[@]}"; then
      layer=
    fi
    [ -n "$layer" ] && lower=$layer:$base
  fi
  top=$(mktemp -d "$runs/run.XXXXXX")
  root=$top/root
  mkdir -p "$top/upper" "$top/ovl" "$root"
  if mount -t overlay overlay -o "lowerdir=$lower,upperdir=$top/upper,workdir=$top/ovl" "$root" 2>/dev/null; then
    mounts+=("$root")
  else
    cp -a "$base/." "$root/"
    layer=
  fi
  mount_in -t proc proc "$root/proc"
  mkdir -p "$root/dev/shm"
  mount_in -t tmpfs -o mode=1777 shm "$root/dev/shm"
  for node in null:1:3 zero:1:5 random:1:8 urandom:1:9 tty:5:0; do
    n=${node%%:*}; mm=${node#*:}
    [ -c "$root/dev/$n" ] || { rm -f "$root/dev/$n"; mknod -m 666 "$root/dev/$n" c "${mm%:*}" "${mm#*:}"; }
  done
  mount_in --bind "$cache/archives" "$root/var/cache/apt/archives"

  ok=0
  for i in 1 2 3; do
    in_root apt-get "${apt_opts[@]}" -q update >"$top/update.log" 2>&1 && { ok=1; break; }
    sleep $((i * 5))
  done
  [ $ok = 1 ] || return 1
  # Without the layer (no overlay here), the tools go into the run's root.
  if [ ${#tools[@]} -gt 0 ] && [ -z "$layer" ]; then
    in_root apt-get "${apt_opts[@]}" -y -q --no-install-recommends install "${tools[@]}" \
      >"$top/tools.log" 2>&1 || { tail -20 "$top/tools.log"; fail "apt-get install ${tools[*]} failed"; }
  fi
}

# apt_root_layer BASE LAYER PACKAGE...: LAYER (an overlay's upper folder over
# BASE) with the packages installed; false when this machine has no overlay.
apt_root_layer() {
  local base=$1 layer=$2 m
  shift 2
  rm -rf "$(dirname "$layer")"/layer-*
  mkdir -p "$layer" "$layer.work" "$layer.root"
  m=$layer.root
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$layer,workdir=$layer.work" "$m" 2>/dev/null ||
    { rm -rf "$layer" "$layer.work" "$layer.root"; return 1; }
  mount -t proc proc "$m/proc"
  mount --bind "$(dirname "$layer")/archives" "$m/var/cache/apt/archives"
  local t0=$SECONDS rc=0
  say "installing into a cached layer: $*"
  { chroot "$m" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 \
      apt-get "${apt_opts[@]}" -q update &&
    chroot "$m" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 \
      apt-get "${apt_opts[@]}" -y -q --no-install-recommends install "$@"; } >"$layer.log" 2>&1 || rc=$?
  umount "$m/var/cache/apt/archives" "$m/proc"
  umount "$m"
  rm -rf "$layer.work" "$m"
  if [ $rc != 0 ]; then
    tail -20 "$layer.log"
    rm -rf "$layer"
    fail "apt-get install $* failed (the layer's log is above)"
  fi
  touch "$layer.ready"
  say "layer ready in $((SECONDS - t0)) s"
}
mount_in() { mount "$@"; mounts+=("${*: -1}"); }
