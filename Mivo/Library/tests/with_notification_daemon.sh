#!/usr/bin/env bash
# Runs a test on a private D-Bus session whose notification daemon is dunst, drawing on a virtual
# display of its own (scripts/bootstrap installs all three). The test waits for the daemon's name.
set -euo pipefail
if [[ "${1:-}" != --inside ]]; then
  for tool in dbus-run-session Xvfb dunst; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: run scripts/bootstrap" >&2; exit 1; }
  done
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  dbus-run-session -- "$0" --inside "$@"
  exit $?
fi
shift
# Xvfb picks a free display and writes its number once it accepts clients.
exec 3< <(exec Xvfb -displayfd 1 -nolisten tcp -screen 0 800x600x24 2>"$HOME/xvfb.log")
xvfb=$!
display=""
read -r -t 60 display <&3 || true
[[ -n "$display" ]] || { echo "Xvfb did not start: $(cat "$HOME/xvfb.log")" >&2; kill "$xvfb" 2>/dev/null; exit 1; }
DISPLAY=":$display" dunst >"$HOME/dunst.log" 2>&1 &
dunst=$!
status=0
QT_QPA_PLATFORM=offscreen "$@" || status=$?
kill "$dunst" "$xvfb" 2>/dev/null || true
wait "$dunst" "$xvfb" 2>/dev/null || true
[[ $status == 0 ]] || { echo "--- dunst"; cat "$HOME/dunst.log"; } >&2
exit $status
