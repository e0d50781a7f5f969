#!/usr/bin/env bash
# Runs a test on a virtual X display of its own (Xvfb, installed by scripts/bootstrap) with Qt's
# xcb platform, so that key grabs and synthetic key presses reach a real X server.
set -euo pipefail
command -v Xvfb >/dev/null || { echo "Xvfb is not installed: run scripts/bootstrap" >&2; exit 1; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Xvfb picks a free display and writes its number once it accepts clients.
exec 3< <(exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>"$log")
xvfb=$!
display=""
read -r -t 60 display <&3 || true
[[ -n "$display" ]] || { echo "Xvfb did not start: $(cat "$log")" >&2; kill "$xvfb" 2>/dev/null; exit 1; }
status=0
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@" || status=$?
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit $status
