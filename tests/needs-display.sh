#!/bin/sh
# Runs a test that needs an X display, or reports it skipped (exit 77) when
# DISPLAY names none that answers:  needs-display.sh COMMAND ARGS...
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "skipped: no X display (DISPLAY)"
  exit 77
fi
exec "$@"
