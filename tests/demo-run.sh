#!/bin/bash
# The first command a newcomer types, scripts/demo.sh, says what it does.
#
#   demo-run.sh SOURCE_DIR BUILD_DIR
#
# 1. Packages missing, as a user (stand-ins for dpkg-query, id, apt-get and
#    sudo, so nothing is installed): the demo names the one command that
#    installs them, with sudo only where there is a sudo, and apt's own
#    figures for them.
# 2. The whole demo with BUILD_DIR's plughost and plug-ins, no sound device
#    and no display (its own headless one): the html step shows each input
#    beside its answer, the render step names the two files it wrote.
# Exits 77 (skipped) when the demo's packages are not all installed here.
set -uo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
bad() { echo "FAILED: $*"; failed=1; }

# ---- 1. missing packages, as a user
stubs=$work/stubs
mkdir -p "$stubs/with-sudo" "$stubs/bin"
# Only the tools the demo uses before it stops, so that no sudo of this
# machine is found.
for tool in bash dirname mkdir sed tr grep awk cat; do ln -s "$(command -v $tool)" "$stubs/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$stubs/bin/dpkg-query"                      # nothing is installed
printf '#!/bin/sh\necho 1000\n' >"$stubs/bin/id"                            # not root
# apt's answer to an install it is about to ask for.
cat >"$stubs/bin/apt-get" <<'EOF'
#!/bin/sh
echo "0 upgraded, 212 newly installed, 0 to remove and 0 not upgraded."
echo "Need to get 279 MB/279 MB of archives."
echo "After this operation, 1,020 MB of additional disk space will be used."
echo "Do you want to continue? [Y/n] N"
echo "Abort."
exit 1
EOF
printf '#!/bin/sh\nexit 1\n' >"$stubs/with-sudo/sudo"
chmod +x "$stubs"/bin/* "$stubs/with-sudo/sudo"
for sudo in without with; do
  path=$stubs/bin
  [ $sudo = with ] && path=$stubs/with-sudo:$path
  out=$(cd "$work" && env -i PATH="$path" HOME="$work" PLUGKIT_DEMO_OUT="$work/out-$sudo" \
        bash "$src/scripts/demo.sh" 2>&1)
  rc=$?
  echo "--- the demo as a user $sudo sudo (exit $rc):"
  echo "$out"
  [ $rc = 1 ] || bad "it did not stop with exit status 1"
  grep -qF "212 packages, 279 MB to download, 1,020 MB on disk" <<<"$out" ||
    bad "it does not give apt's figures (212 packages, 279 MB, 1,020 MB)"
  command=$(grep -E '^  (sudo )?apt-get install ' <<<"$out")
  if [ $sudo = with ]; then
    grep -q '^  sudo apt-get install --no-install-recommends .*cmake' <<<"$command" ||
      bad "with sudo, it does not name 'sudo apt-get install ...'"
  else
    grep -q '^  apt-get install --no-install-recommends .*cmake' <<<"$command" ||
      bad "without sudo, it does not name 'apt-get install ...'"
    grep -q 'as root' <<<"$out" || bad "without sudo, it does not say to run the command as root"
  fi
done

# ---- 2. the whole demo
missing=()
for p in $(sed 's/#.*//' "$src"/scripts/packages/{build,demo,demo-headless}.txt); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: the whole demo needs ${missing[*]}"
  [ $failed = 0 ] && exit 77
  exit 1
fi
log=$work/demo.log
env -u DISPLAY -u PLUGKIT_PLUGIN_PATH PLUGKIT_SKIP_INSTALL=1 PLUGKIT_DEMO_BUILD="$build" \
  PLUGKIT_DEMO_NO_SOUND=1 PLUGKIT_DEMO_OUT="$work/out" timeout 300 bash "$src/scripts/demo.sh" >"$log" 2>&1
rc=$?
echo "--- the whole demo (exit $rc):"
cat "$log"
[ $rc = 0 ] || bad "the demo failed"
# html: the answer "5  3" comes right after the line naming its input.
awk '/^=== html/ {on = 1} /^=== midi/ {on = 0} on' "$log" | grep -B1 -x '5  3' | head -1 |
  grep -qF '5 < 6 and 7 > 3' || bad "the html step prints '5  3' without its input on the line before"
render=$(awk '/^=== render/ {on = 1; next} /^=== / {on = 0} on' "$log")
for f in render.mid render.wav; do
  grep -qF "$work/out/$f" <<<"$render" || bad "the render step does not name $work/out/$f"
  [ -s "$work/out/$f" ] || bad "the render step wrote no $f"
done
[ $failed = 0 ] && echo "passed"
exit $failed
