#!/usr/bin/env bash
# Memory under a connection flood: the server (encrypted store, embeddings off) while `flood` keeps
# BENCH_FLOOD_CONNECTIONS connections from 80 loopback addresses open, each opened anew whenever the
# server closes it, for BENCH_FLOOD_SECONDS. The cases, in BENCH_FLOOD_CASES order:
#   tls    each connection completes its TLS handshake, then sends part of a request head inside the
#          session: what an idle or slow client holds once admitted (the typical and worst case)
#   hello  each sends 11 bytes of a TLS ClientHello and never finishes it (the cheap case)
#   plain  each sends part of a head over plain TCP (the server without TLS)
# Meanwhile a client with the token asks GET /v2/health once a second. Prints the server's resident
# memory before, at its peak (beside the goal) and after, the descriptors it held, how many of the
# client's requests were answered, and fails when a peak passes BENCH_FLOOD_CEILING_MIB. Traffic goes
# to 127.0.0.1 only; every loop is bounded in time and count.
#
# Usage: connection_flood_bench.sh <mivo-zuvaduv> <flood>
# Environment: BENCH_FLOOD_CONNECTIONS (20000), BENCH_FLOOD_SECONDS (60), BENCH_FLOOD_CEILING_MIB (256),
# BENCH_FLOOD_CASES ("tls hello plain").
set -euo pipefail

usage="usage: connection_flood_bench.sh <mivo-zuvaduv> <flood>"
server_bin=${1:?$usage}
flood=${2:?$usage}
connections=${BENCH_FLOOD_CONNECTIONS:-20000}
seconds=${BENCH_FLOOD_SECONDS:-60}
ceiling=${BENCH_FLOOD_CEILING_MIB:-256}
cases=${BENCH_FLOOD_CASES:-tls hello plain}

command -v curl >/dev/null || { echo "connection-flood: curl is missing" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/mivo-connection-flood-XXXXXX")
bench=connection-flood
# shellcheck source=../common/mivo_server.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/mivo_server.sh"
trap cleanup_on_exit EXIT

# The server may hold as many descriptors as the flood opens.
ulimit -n "$((connections + 1024))" 2>/dev/null || ulimit -n "$(ulimit -Hn)"

# The server on 127.0.0.1 over <data dir>, with TLS (tls) or without (plain).
start_flood_server() {
  local data=$1 mode=$2 extra=()
  [[ $mode == plain ]] && extra=(--no-tls)
  start_server "$data" --bind 127.0.0.1 "${extra[@]}"
  [[ $url == *://127.0.0.1:* ]] || { echo "$bench: the server did not get ready on loopback ($url)" >&2; exit 1; }
}

status_mib() { awk -v f="$1:" '$1 == f {printf "%.1f", $2 / 1024}' "/proc/$server_pid/status"; }

failed=0
run_flood() {
  local mode=$1 port answered=0 asked=0 fds_peak=0 fds line handshakes
  port=${url##*:}
  port=${port%%/*}
  [[ $url == *://127.0.0.1:* ]] || { echo "$bench: refusing a target off loopback ($url)" >&2; exit 1; }
  curl -sk -o /dev/null -H "Authorization: Bearer $token" "$url/v2/health"  # warm
  "$flood" "$port" "$server_pid" "$connections" 80 "$seconds" "$mode" >"$work/flood.txt" &
  local flood_pid=$!
  while kill -0 "$flood_pid" 2>/dev/null && ((asked < seconds + 30)); do
    asked=$((asked + 1))
    if [[ $(curl -sk -m 5 -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "$url/v2/health") == 200 ]]; then
      answered=$((answered + 1))
    fi
    fds=$(find "/proc/$server_pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    ((fds > fds_peak)) && fds_peak=$fds
    sleep 1
  done
  wait "$flood_pid"
  line=$(cat "$work/flood.txt")
  read -r _ opened _ held _ peak_held _ rss_start _ rss_peak _ rss_end _ handshakes <<<"$line"
  sleep 2
  echo "  $mode: $opened connections opened ($handshakes handshakes completed), $peak_held held at most by the flood," \
    "$fds_peak descriptors held by the server; client answered $answered/$asked"
  echo "  $mode: peak resident $rss_peak MiB (goal < $ceiling MiB; VmHWM $(status_mib VmHWM) MiB); $rss_start MiB before," \
    "$rss_end MiB at the end, $(status_mib VmRSS) MiB 2 s later (load $(cut -d' ' -f1-3 /proc/loadavg))"
  if awk -v p="$rss_peak" -v c="$ceiling" 'BEGIN {exit !(p > c)}'; then
    echo "  $mode: resident memory $rss_peak MiB passed the ceiling of $ceiling MiB" >&2
    failed=1
  fi
}

echo "connection-flood: $connections connections from 80 loopback addresses, reopened when closed, for $seconds s;" \
  "a client with the token asks once a second; cases: $cases (tls is the typical and worst case)"
for mode in $cases; do
  case $mode in
    tls | hello) server_mode=tls ;;
    plain) server_mode=plain ;;
    *) echo "$bench: unknown case $mode" >&2; exit 1 ;;
  esac
  mkdir -p "$work/$mode"
  start_flood_server "$work/$mode" "$server_mode"
  run_flood "$mode"
  stop_server
done
stop_server
exit "$failed"
