#!/bin/sh
# Runs the window geometry tests on a private X server with two monitors,
# first at the toolkit's scale 1, then at scale 2, and keeps a picture of the
# root window in the build's artifacts folder.
# -noreset: without it the server resets whenever its last client leaves
# (the tests' own monitor-setting connection among them) and the monitors
# set by the tests vanish.
set -eu
prog="$1"
artifacts="$2"
mkdir -p "$artifacts"
tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# A free display number: none with a socket or a lock file.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -noreset -screen 0 3840x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
until [ -e "/tmp/.X11-unix/X$n" ]; do
  i=$((i + 1))
  if [ "$i" -ge 100 ]; then
    echo "Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
export DISPLAY=":$n"
unset WAYLAND_DISPLAY GDK_BACKEND GDK_SCALE GDK_DPI_SCALE 2>/dev/null || true
export HOME="$tmp" XDG_RUNTIME_DIR="$tmp"

"$prog"
GDK_SCALE=2 "$prog"
import -window root "$artifacts/window_geometry.png" || echo "no screenshot taken" >&2
