#!/usr/bin/env bash
# Runs a test on a private D-Bus session with an unlocked GNOME keyring as its Secret Service.
# Without dbus-run-session or gnome-keyring-daemon the test runs alone and reports why it skips.
# The arguments after the test's program are its own.
set -euo pipefail
test_binary="$1"
shift
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  MIVO_SECRET_SERVICE_UNAVAILABLE="dbus-run-session or gnome-keyring-daemon is not installed" exec "$test_binary" "$@"
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
  # A fresh home: the daemon creates the login keyring with this password and unlocks it.
  if ! printf "mivo-test" | gnome-keyring-daemon --daemonize --unlock --components=secrets \
      >/dev/null 2>"$HOME/keyring.log"; then
    export MIVO_SECRET_SERVICE_UNAVAILABLE="gnome-keyring-daemon did not start: $(tr "\n" " " <"$HOME/keyring.log")"
  fi
  exec "$0" "$@"' "$test_binary" "$@"
