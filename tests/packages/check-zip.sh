#!/bin/bash
# Builds the Windows zip from a win32 build (configured with
# PLUGKIT_WIN64_BUILD_DIR), unpacks it and runs the html example with the
# 64-bit plughost.exe under Wine; the 32-bit set must sit beside it, and no
# Linux-only example may be in it.
#   check-zip.sh WIN32_BUILD_DIR WINE_RUN_SCRIPT
# Exits 77 (skipped) when the Windows builds are not there.
set -euo pipefail
build=$1
run=$2
[ -f "$build/CMakeCache.txt" ] && [ -f "$build/bin/plughost.exe" ] || { echo "no win32 build"; exit 77; }
grep -q '^PLUGKIT_WIN64_BUILD_DIR:PATH=.\+' "$build/CMakeCache.txt" || { echo "win32 build lacks PLUGKIT_WIN64_BUILD_DIR"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
zip=$(ls "$work"/out/plugkit-*-windows.zip)
echo "package: $(basename "$zip")"
(cd "$work" && unzip -q "$zip")
top=$(ls -d "$work"/plugkit-*-windows)
for arch in win32 win64; do
  for f in plughost.exe html.dll midi.dll speaker.dll netc.dll splash.dll; do
    [ -f "$top/$arch/$f" ] || { echo "missing from the zip: $arch/$f"; exit 1; }
  done
done
# The plug-in kit in a folder of its own, laid out as plugkit-dev is.
for f in LICENSE README.md CHANGELOG.md examples/html.phs docs/plughost.md docs/kit.md \
         kit/bin/plugkit-new-plugin kit/share/plugkit/cmake/plugkitConfig.cmake \
         kit/share/plugkit/include/plugkit/plugframe.h kit/share/plugkit/frame/plugframe.cpp; do
  [ -f "$top/$f" ] || { echo "missing from the zip: $f"; exit 1; }
done
# Only scripts that run on Windows: render.phs needs the file backends, which
# only the Linux plug-ins have.
[ ! -e "$top/examples/render.phs" ] || { echo "the zip ships examples/render.phs, which cannot run on Windows"; exit 1; }
out=$(cd "$top/examples" && "$run" ../win64/plughost.exe --strict html.phs | tr -d '\r')
echo "$out"
grep -qx '5  3' <<<"$out" || { echo "the example did not print what it should"; exit 1; }
