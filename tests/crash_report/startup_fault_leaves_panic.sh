#!/usr/bin/env bash
# The real app with a start-up fault (no display to open a window on) must end
# with 101 and leave a "panic" line in its journal.
set -u
app="$1"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$data" "$app" >/dev/null 2>&1
code=$?
journal="$data/com.zentavrill.ridivedaza/diagnostics/crash/pm-crash.jsonl"
if [ "$code" -ne 101 ]; then echo "exit code $code, expected 101"; exit 1; fi
if ! grep -q '"k":"panic"' "$journal" 2>/dev/null; then echo "no panic line in $journal"; exit 1; fi
grep '"k":"panic"' "$journal"
