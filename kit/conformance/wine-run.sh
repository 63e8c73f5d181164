#!/bin/sh
# Runs a Windows program of a plug-in's build under Wine, headless and
# bounded in time; arguments naming .dll files are handed over as Windows
# paths (Z:\...).
#   wine-run.sh win32|win64 PROGRAM.exe ARGS...
# The prefix: PLUGKIT_WINEPREFIX, else PLUGKIT_KIT_WINEPREFIX (the build's
# own, set by the conformance tests). win32 needs a Wine that runs 32-bit
# programs (Debian: wine32 with the i386 architecture); exit 77 when there is
# no suitable Wine.
set -u
arch=$1
shift
if [ "$arch" = win64 ]; then
  loader=${PLUGKIT_WINE64:-}
  [ -n "$loader" ] || for l in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)"; do
    [ -n "$l" ] && [ -x "$l" ] && { loader=$l; break; }; done
  [ -n "$loader" ] || { echo "SKIPPED: Wine is not installed (Debian: wine64)"; exit 77; }
else
  loader=${PLUGKIT_WINE32:-}
  [ -n "$loader" ] || for l in /usr/lib/wine/wine; do [ -x "$l" ] && loader=$l; done
  [ -n "$loader" ] || { echo "SKIPPED: no Wine that runs 32-bit programs (Debian: dpkg --add-architecture i386; apt install wine32:i386)"; exit 77; }
fi
program=$1
shift
for a in "$@"; do
  case $a in
    /*.dll | /*.DLL) a="Z:$(printf '%s' "$a" | tr / '\\')" ;;
  esac
  set -- "$@" "$a"
  shift
done
export WINEPREFIX="${PLUGKIT_WINEPREFIX:-${PLUGKIT_KIT_WINEPREFIX:-$HOME/.wine}}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
exec timeout --kill-after=10 "${PLUGKIT_WINE_TIMEOUT:-300}" "$loader" "$program" "$@"
