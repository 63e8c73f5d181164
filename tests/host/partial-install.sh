#!/bin/sh
# A partial install, told as it is: plughost with only some of the plug-ins
# beside it (as with the plugkit package alone) lists those in `help`, names
# the package of each other one, says so when one of them is loaded or asked
# for, and the doctor reports on the installed ones only.
# Usage: partial-install.sh PLUGHOST PLUGIN_DIR
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
cp "$1" "$tmp/bin/plughost"
for p in html midi speaker; do cp "$2/$p.so" "$tmp/bin/"; done
host="$tmp/bin/plughost"
failures=0
expect() {  # expect WHAT TEXT PATTERN
  case $2 in *$3*) ;; *) echo "FAIL [$1]: want [$3] in:"; echo "$2"; failures=$((failures + 1)) ;; esac
}
refuse() {  # refuse WHAT TEXT PATTERN
  case $2 in *$3*) echo "FAIL [$1]: [$3] in:"; echo "$2"; failures=$((failures + 1)) ;; esac
}
unset PLUGKIT_PLUGIN_PATH
out=$("$host" help 2>&1)
expect help "$out" "Plug-ins: html midi speaker (help NAME for each)"
expect help "$out" "Not installed: netc (package plugkit-netc), splash (package plugkit-splash)"
out=$("$host" -e "help splash" 2>&1)
expect "help splash" "$out" "splash is not installed: it comes with the package plugkit-splash"
refuse "help splash" "$out" "splash commands"
out=$("$host" -q -e "load splash" 2>&1)
expect "load splash" "$out" "-e:1: splash is not installed: it comes with the package plugkit-splash"
out=$("$host" doctor 2>&1)
expect doctor "$out" "speaker (PLUGKIT_SPEAKER"
expect doctor "$out" "netc: not installed (package plugkit-netc)"
expect doctor "$out" "splash: not installed (package plugkit-splash)"
refuse doctor "$out" "smbnetfs"
refuse doctor "$out" "DISPLAY"
[ $failures -eq 0 ] && echo "the partial install is told as it is"
exit $((failures != 0))
