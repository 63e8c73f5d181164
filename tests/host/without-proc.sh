#!/bin/sh
# plughost finds the plug-ins beside it without /proc (as in a bare chroot):
# /proc is hidden under an empty tmpfs in a user and mount namespace of its
# own, and plughost is started by its bare name through PATH, then by its
# path, from a folder that holds no plug-in. Skipped (77) where such
# namespaces are not allowed.
#   without-proc.sh PLUGHOST
plughost=$1
unshare -rm true 2>/dev/null || exit 77
out=$(unshare -rm sh -c '
  mount -t tmpfs none /proc || exit 77
  [ -e /proc/self/exe ] && exit 77
  cd /
  PATH="$(dirname "$1"):$PATH" plughost -q -e "load html" -e "call html \"a<b>c\" \"\"" &&
  "$1" -q -e "load html" -e "call html \"d<b>e\" \"\""
' sh "$plughost" 2>&1)
status=$?
[ $status -eq 77 ] && exit 77
expected=$(printf 'ac\nde')
[ $status -eq 0 ] && [ "$out" = "$expected" ] && exit 0
printf 'status %s, output:\n%s\n' "$status" "$out"
exit 1
