#!/bin/bash
# Starts a headless X server with a small window manager on it for the GUI
# tests:
#   xserver=$(scripts/xserver.sh :99) && eval "$xserver"
# Returns once the display answers and its window manager runs (or fails after
# a minute for either) and prints
# `PLUGKIT_XSERVER_PIDS="..."`: the processes it started (none when the
# display already ran with a window manager), for the caller to stop.
set -euo pipefail
display=${1:-:99}
pids=
if ! xdpyinfo -display "$display" >/dev/null 2>&1; then
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids="$pids $!"
  give_up=$((SECONDS + 60))
  while [ $SECONDS -lt $give_up ]; do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdpyinfo -display "$display" >/dev/null 2>&1 || { echo "Xvfb did not start on $display" >&2; exit 1; }
fi
# A window manager of this display's own, whatever runs on other displays.
# It owns the WM_S0 selection of screen 0 while it runs.
if ! DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  DISPLAY=$display openbox >/dev/null 2>&1 &
  pids="$pids $!"
  give_up=$((SECONDS + 60))
  while [ $SECONDS -lt $give_up ]; do
    DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "no window manager came up on $display" >&2; exit 1; }
fi
echo "PLUGKIT_XSERVER_PIDS=\"${pids# }\""
