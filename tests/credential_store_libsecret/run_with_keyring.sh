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
  # Wait (at most 5 s) until the unlocked daemon owns the service name, so the
  # tests never start a second, locked one through bus activation.
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    i=$((i + 1))
    if [ "$i" -ge 50 ]; then echo "no Secret Service on the test bus" >&2; exit 1; fi
    sleep 0.1
  done
  ZR_SECRET_SERVICE_TEST=throwaway "$0" --gtest_filter="-WithoutBus.*"
' "$prog"
