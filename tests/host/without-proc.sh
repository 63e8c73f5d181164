#!/bin/sh
# plughost finds the plug-ins beside it without /proc (as in a bare chroot):
# /proc is hidden under an empty tmpfs in a user and mount namespace of its
# own, and plughost is started by its bare name through PATH, from a folder
# that holds no plug-in. Skipped (77) where such namespaces are not allowed.
#   without-proc.sh PLUGHOST
plughost=$1
unshare -rm true 2>/dev/null || exit 77
exec unshare -rm sh -c '
  mount -t tmpfs none /proc || exit 77
  [ -e /proc/self/exe ] && exit 77
  cd /
  PATH="$(dirname "$1"):$PATH" plughost -q -e "load html" -e "call html \"a<b>c\" \"\"" || exit 1
  "$1" -q -e "load html" -e "call html \"d<b>e\" \"\""
' sh "$plughost"
