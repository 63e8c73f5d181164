#!/bin/bash
# Builds the Debian package of a Linux build, unpacks it into a fresh root
# (dpkg -x, no root needed) and runs the html example from there: plughost in
# usr/bin must find the plug-ins in usr/lib/plugkit wherever the root is.
#   check-deb.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/plugkit_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb")"
dpkg-deb -x "$deb" "$work/root"
r=$work/root
for f in usr/bin/plughost usr/lib/plugkit/html.so usr/lib/plugkit/netc-smbcheck usr/share/man/man1/plughost.1 \
         usr/share/doc/plugkit/copyright usr/share/doc/plugkit/LICENSE \
         usr/share/doc/plugkit/examples/html.phs; do
  [ -e "$r/$f" ] || { echo "missing from the package: $f"; exit 1; }
done
[ "$("$r/usr/bin/plughost" --version)" = "plughost $version" ] ||
  { echo "plughost --version does not say $version"; exit 1; }
# No folder of the build tree may serve the plug-ins.
out=$(cd "$r/usr/share/doc/plugkit/examples" && env -u PLUGKIT_PLUGIN_PATH \
      "$r/usr/bin/plughost" --strict html.phs)
echo "$out"
grep -qx '5  3' <<<"$out" || { echo "the example did not print what it should"; exit 1; }
