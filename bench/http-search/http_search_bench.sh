#!/usr/bin/env bash
# Lexical search at library size against its floor: an encrypted store of realistic saves (about
# 5 KB each), the server with TLS on and embeddings off, one client on one kept-alive connection.
# A mix of queries drawn Zipf-like from the library's vocabulary (fixed seed) is run through
# GET /v2/search?mode=lexical, then the very same FTS5 query and document reads directly on the same
# file with its key (library_tool search-mix), after one warm-up round on each side. Prints the mean time per query of both sides and the
# ratio, per query and for the mix, and the server's resident memory.
#
# Usage: http_search_bench.sh <mivo-zuvaduv> <library_tool>
# Environment: BENCH_SIZE (20000; the full run is 100000), BENCH_QUERIES (20), BENCH_ROUNDS (3),
# BENCH_SEED (21).
set -euo pipefail

server_bin=${1:?usage: http_search_bench.sh <mivo-zuvaduv> <library_tool>}
tool=${2:?usage: http_search_bench.sh <mivo-zuvaduv> <library_tool>}
size=${BENCH_SIZE:-20000}
query_count=${BENCH_QUERIES:-20}
rounds=${BENCH_ROUNDS:-3}
seed=${BENCH_SEED:-21}

command -v curl >/dev/null || { echo "http-search: curl is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mivo-http-search-XXXXXX")
server_pid=""
stop_server() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=""
}
cleanup() {
  local status=$?
  stop_server
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

token=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
key=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')

# The server over <data dir>, TLS on, keyed store, embeddings off; sets $url and $server_pid.
start_server() {
  local data=$1
  printf 'PAIRING_TOKEN=%s\nDATABASE_KEY=%s\n' "$token" "$key" |
    "$server_bin" --data-dir "$data" --port 0 --no-embeddings --secrets-stdin \
      >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  url=""
  for _ in $(seq 1200); do
    url=$(sed -n 's/^{.*"event":"ready".*"url":"\([^"]*\)".*$/\1/p' "$work/server.out" | head -n1)
    [[ -n $url ]] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
    sleep 0.05
  done
  [[ -n $url ]] || { echo "http-search: the server did not get ready" >&2; exit 1; }
  [[ $url == https://* ]] || { echo "http-search: the server is not serving TLS ($url)" >&2; exit 1; }
}

rss_mib() { awk -v f="$1:" '$1 == f {printf "%.1f", $2 / 1024}' "/proc/$server_pid/status"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

data="$work/data"
mkdir -p "$data"
load_line=$("$tool" load "$data/store" "$key" "$size")
"$tool" queries "$query_count" "$seed" >"$work/queries.txt"
start_server "$data"
echo "http-search: $(nproc) cores; $size bookmarks ($load_line); $query_count queries (seed $seed)," \
  "$rounds rounds after one warm-up round"
echo "  GET /v2/search?mode=lexical (TLS, encrypted store, embeddings off, 1 client, keep-alive)" \
  "vs the same FTS5 query and document reads on the file"

# All requests on one curl connection: a warm-up round, then the timed rounds, in order.
{
  printf 'header = "Authorization: Bearer %s"\ninsecure\nsilent\nshow-error\nfail\n' "$token"
  printf 'write-out = "%%{http_code} %%{time_total}\\n"\n'
  for _ in $(seq $((rounds + 1))); do
    while IFS= read -r q; do
      printf 'url = "%s/v2/search?q=%s&mode=lexical"\noutput = "/dev/null"\n' "$url" "${q// /%20}"
    done <"$work/queries.txt"
  done
} >"$work/curl.conf"
curl -K "$work/curl.conf" >"$work/times.txt"
if awk '$1 != 200 {bad = 1} END {exit !bad}' "$work/times.txt"; then
  echo "http-search: some searches failed:" >&2
  sort "$work/times.txt" | awk '{print $1}' | uniq -c >&2
  exit 1
fi
rss_after=$(rss_mib VmRSS)

# Floor: the same warm-up round and rounds, in the same order.
"$tool" search-mix "$data/store" "$key" "$rounds" "$work/queries.txt" >"$work/floor.txt"
printf '  %-28s %12s %12s %7s %6s\n' query "server ms" "floor ms" ratio rows
i=0
while IFS= read -r q; do
  i=$((i + 1))
  server_ms=$(awk -v n="$query_count" -v i="$i" -v skip="$query_count" \
    'NR > skip && (NR - 1) % n + 1 == i {s += $2; c++} END {printf "%.3f", s / c * 1000}' "$work/times.txt")
  read -r floor_s rows <<<"$(sed -n "${i}p" "$work/floor.txt")"
  floor_ms=$(awk -v s="$floor_s" 'BEGIN {printf "%.3f", s * 1000}')
  printf '  %-28s %12s %12s %7s %6s\n' "$q" "$server_ms" "$floor_ms" "$(ratio "$server_ms" "$floor_ms")" "${rows%.*}"
done <"$work/queries.txt"
server_mean=$(awk -v skip="$query_count" 'NR > skip {s += $2; c++} END {printf "%.3f", s / c * 1000}' "$work/times.txt")
floor_mean=$(awk '$1 == "mix" {printf "%.3f", $2 * 1000}' "$work/floor.txt")
echo "  mix mean per query: server $server_mean ms, floor $floor_mean ms:" \
  "time ratio $(ratio "$server_mean" "$floor_mean")x (goal <= 1.5x at 100,000)"
echo "  memory: $rss_after MiB resident after the searches (peak $(rss_mib VmHWM) MiB)"
