#!/bin/sh
# Runs the Secret Service tests against a throw-away keyring on a private
# session bus, with a throw-away home: nobody's own keyring is ever touched.
# First without any bus at all, then with a keyring daemon unlocked by a fixed
# test password.
set -eu
prog="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/runtime"
# No display: a bus must never be autolaunched and no prompt can appear.
unset DISPLAY WAYLAND_DISPLAY 2>/dev/null || true

DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" ZR_SECRET_SERVICE_TEST=no-bus \
  "$prog" --gtest_filter='WithoutBus.*'

dbus-run-session -- sh -c '
  printf %s "zr-test-keyring-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  ZR_SECRET_SERVICE_TEST=throwaway "$0" --gtest_filter="-WithoutBus.*"
' "$prog"
