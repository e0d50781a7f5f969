#!/usr/bin/env bash
# Lexical search at library size against its floor: an encrypted store of realistic saves (about
# 5 KB each), the server with TLS on and embeddings off, one client on one kept-alive connection.
# A mix of queries drawn Zipf-like from the library's vocabulary (fixed seed), plus selective ones (a
# save's number: a few saves), a word of middling frequency (in 2.9 % of the saves' extracted text)
# and ones that match nothing, is run through GET /v2/search?mode=lexical, then the very same
# statements the store runs (the ranked full-text page, and for no hit the substring fallback over its
# trigram index) directly on the same file with its key (library_tool search-mix), after one warm-up
# round on each side. Prints the mean time per query of both sides and the
# ratio, per query and for the mix, and the server's resident memory.
#
# Then hybrid search: the same store served with embeddings on (embedding_server: the same serving
# path over a model made for the run, vectors as wide as the published model's), every passage
# embedded, and a mix of queries that lexical search finds one save for (a save's number: hybrid
# search scans the vectors only when lexical search finds fewer than 3). Its floor: the same FTS5 query plus a
# dot-product scan over every stored vector held in memory and the read of the saves the best passages
# name (library_tool hybrid-mix), plus embedding the query (embed_floor). Prints both, the ratio, and
# what the vectors cost in resident memory.
#
# The server embeds each hybrid query (lexical search finds one save), so the hybrid floor does too:
# embed_floor embeds each query by the same embedder called directly, and its time per query is
# added to the scan's.
#
# Every search is followed on its connection by GET /v2/health, a request that does no work; its
# mean time is the round trip of a request over TLS, shown added to the floor ("+http") so both
# sides do the same work, beside the ratio to the statements alone.
#
# Requests go over one kept-alive TLS connection of keepalive_client, which times each from its first
# byte written to its answer's last byte read (as a load generator does; curl's own costs would
# hide the server's).
#
# Usage: http_search_bench.sh <mivo-zuvaduv> <library_tool> <embedding_server> <embed_floor> <keepalive_client>
# Then paging: BENCH_PAGES pages of 25 of a broad query through the server, each with the cursor of
# the page before, against the same statement walking the same pages on the file.
#
# Environment: BENCH_SIZE (20000; the full run is 100000), BENCH_QUERIES (20), BENCH_ROUNDS (10: a
# selective query is answered in a few tenths of a millisecond, and the mean of three answers moved by
# a third from one run to the next), BENCH_SEED (21), BENCH_HYBRID (1; 0 skips it), BENCH_EMBED_WAIT
# (3600 seconds), BENCH_PAGES (100), BENCH_PAGE_QUERY (ramen), BENCH_LIBRARY_CACHE (a folder where
# loaded libraries are kept for later runs, see load_library).
set -euo pipefail

usage="usage: http_search_bench.sh <mivo-zuvaduv> <library_tool> <embedding_server> <embed_floor> <keepalive_client>"
server_bin=${1:?$usage}
tool=${2:?$usage}
embedding_server=${3:?$usage}
embed_floor=${4:?$usage}
client=${5:?$usage}
size=${BENCH_SIZE:-20000}
query_count=${BENCH_QUERIES:-20}
rounds=${BENCH_ROUNDS:-10}
seed=${BENCH_SEED:-21}
hybrid=${BENCH_HYBRID:-1}
embed_wait=${BENCH_EMBED_WAIT:-3600}
pages=${BENCH_PAGES:-100}

command -v curl >/dev/null || { echo "http-search: curl is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mivo-http-search-XXXXXX")
bench=http-search
# shellcheck source=../common/mivo_server.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/mivo_server.sh"
trap cleanup_on_exit EXIT

# The same with embeddings on, over a model made for the run.
start_embedding_server() {
  local data=$1
  printf '%s\n%s\n' "$token" "$key" | "$embedding_server" "$data" >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  wait_ready
}

rss_mib() { awk -v f="$1:" '$1 == f {printf "%.1f", $2 / 1024}' "/proc/$server_pid/status"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

data="$work/data"
mkdir -p "$data"
load_library "$data/store" "$size"
"$tool" queries "$query_count" "$seed" "$size" >"$work/queries.txt"
start_server "$data"
echo "http-search: $(nproc) cores; $size bookmarks ($load_line); $query_count queries (seed $seed) + 3 selective + 1 of middling frequency (2.9 % of saves) + 4 without a hit (3 misspellings whose trigrams all occur)," \
  "$rounds rounds after one warm-up round"
echo "  GET /v2/search?mode=lexical (TLS, encrypted store, embeddings off, 1 client, keep-alive)" \
  "vs the same FTS5 query and document reads on the file"

# Runs <queries file> through GET /v2/search?mode=<mode> on one kept-alive connection: a warm-up
# round, then the timed rounds, in order; writes "<status> <seconds>" lines to <out>. Each search is
# followed on the same connection by GET /v2/health, a request that does no work: its times go to
# <out>.http, the round trip every answer pays whatever it holds (the floor's share of HTTP and TLS).
run_mix() {
  local queries=$1 mode=$2 out=$3 port
  port=${url##*:}
  for _ in $(seq $((rounds + 1))); do
    while IFS= read -r q; do
      printf '/v2/search?q=%s&mode=%s\n/v2/health\n' "${q// /%20}" "$mode"
    done <"$queries"
  done >"$work/paths.txt"
  "$client" "${port%%/*}" "$token" <"$work/paths.txt" >"$out.both"
  awk 'NR % 2 == 1' "$out.both" >"$out"
  awk 'NR % 2 == 0' "$out.both" >"$out.http"
  if awk '$1 != 200 {bad = 1} END {exit !bad}' "$out.both"; then
    echo "http-search: some searches failed:" >&2
    awk '{print $1}' "$out.both" | sort | uniq -c >&2
    exit 1
  fi
}

# Prints the per-query table and the mix line of <queries> from the server's times and the floor's.
# "ratio" compares with the statements alone; "+http" adds to the floor the mean round trip of a
# request that does no work on the same connection (<times>.http), so both sides do the same work:
# one request over TLS and the same statements.
report() {
  local queries=$1 times=$2 floor=$3 label=$4 goal=$5 i=0 q server_ms floor_s floor_ms rows server_mean floor_mean
  local query_count worst http_ms full_ms worst_full
  query_count=$(wc -l <"$queries")
  http_ms=$(awk -v skip="$query_count" 'NR > skip {s += $2; c++} END {printf "%.3f", s / c * 1000}' "$times.http")
  printf '  %-28s %12s %12s %7s %7s %6s\n' query "server ms" "floor ms" ratio "+http" rows
  while IFS= read -r q; do
    i=$((i + 1))
    server_ms=$(awk -v n="$query_count" -v i="$i" -v skip="$query_count" \
      'NR > skip && (NR - 1) % n + 1 == i {s += $2; c++} END {printf "%.3f", s / c * 1000}' "$times")
    read -r floor_s rows <<<"$(sed -n "${i}p" "$floor")"
    floor_ms=$(awk -v s="$floor_s" 'BEGIN {printf "%.3f", s * 1000}')
    full_ms=$(awk -v a="$floor_ms" -v b="$http_ms" 'BEGIN {printf "%.3f", a + b}')
    printf '  %-28s %12s %12s %7s %7s %6s\n' "$q" "$server_ms" "$floor_ms" "$(ratio "$server_ms" "$floor_ms")" \
      "$(ratio "$server_ms" "$full_ms")" "${rows%.*}"
    echo "$(ratio "$server_ms" "$floor_ms") $server_ms" >>"$work/ratios-$label.txt"
    echo "$(ratio "$server_ms" "$full_ms")" >>"$work/full-ratios-$label.txt"
  done <"$queries"
  worst=$(sort -g "$work/ratios-$label.txt" | tail -n1)
  worst_full=$(sort -g "$work/full-ratios-$label.txt" | tail -n1)
  echo "  $label worst query: ratio ${worst% *}x (${worst_full}x with the round trip);" \
    "slowest server answer $(sort -g -k2 "$work/ratios-$label.txt" | tail -n1 | cut -d' ' -f2) ms"
  server_mean=$(awk -v skip="$query_count" 'NR > skip {s += $2; c++} END {printf "%.3f", s / c * 1000}' "$times")
  floor_mean=$(awk '$1 == "mix" {printf "%.3f", $2 * 1000}' "$floor")
  echo "  $label mix mean per query: server $server_mean ms, floor $floor_mean ms:" \
    "time ratio $(ratio "$server_mean" "$floor_mean")x (lower is better);" \
    "with the round trip of a request that does no work ($http_ms ms) added to the floor:" \
    "$(ratio "$server_mean" "$(awk -v a="$floor_mean" -v b="$http_ms" 'BEGIN {printf "%.3f", a + b}')")x ($goal)"
}

run_mix "$work/queries.txt" lexical "$work/times.txt"
rss_after=$(rss_mib VmRSS)
# Floor: the same warm-up round and rounds, in the same order.
"$tool" search-mix "$data/store" "$key" "$rounds" "$work/queries.txt" >"$work/floor.txt"
report "$work/queries.txt" "$work/times.txt" "$work/floor.txt" lexical "goal <= 1.5x at 100,000"
echo "  memory: $rss_after MiB resident after the searches (peak $(rss_mib VmHWM) MiB)"

# Paging: pages of 25 of a broad query, each asked with the cursor of the page before (one request a
# page, a connection each), against the same statement walking the same pages on the file. Each page
# is followed by GET /v2/health asked the same way, a request that does no work: its mean time is the
# request's own cost on a new connection, shown added to the floor ("+http") as for the mix.
page_query=${BENCH_PAGE_QUERY:-ramen}
cursor=""
: >"$work/pages.txt"
: >"$work/pages-http.txt"
for _ in $(seq "$pages"); do
  curl -sk -H "Authorization: Bearer $token" -o "$work/page.json" -w '%{time_starttransfer} %{time_appconnect}\n' \
    "$url/v2/search?q=$page_query&mode=lexical&limit=25${cursor:+&cursor=$cursor}" >>"$work/pages.txt"
  curl -sk -H "Authorization: Bearer $token" -o /dev/null -w '%{time_starttransfer} %{time_appconnect}\n' \
    "$url/v2/health" >>"$work/pages-http.txt"
  cursor=$(sed -n 's/.*"nextCursor":"\([^"]*\)".*/\1/p' "$work/page.json" | sed 's/+/%2B/g; s/\//%2F/g; s/=/%3D/g')
  [[ -n $cursor ]] || break
done
# Seconds from the TLS handshake's end to the first byte: the page's own cost.
read -r s_first s_last s_total s_pages <<<"$(awk '{t = $1 - $2; if (NR == 1) f = t; l = t; s += t} END {printf "%.6f %.6f %.6f %d", f, l, s, NR}' "$work/pages.txt")"
page_http=$(awk '{s += $1 - $2} END {printf "%.6f", s / NR}' "$work/pages-http.txt")
read -r f_first f_last f_total f_pages <<<"$("$tool" page-floor "$data/store" "$key" "$page_query" "$pages")"
ms() { awk -v s="$1" 'BEGIN {printf "%.2f", s * 1000}'; }
plus() { awk -v a="$1" -v b="$2" -v n="${3:-1}" 'BEGIN {printf "%.6f", a + b * n}'; }
echo "  paging \"$page_query\" ($s_pages pages of 25; floor $f_pages): page 1 server $(ms "$s_first") ms, floor $(ms "$f_first") ms;" \
  "page $s_pages server $(ms "$s_last") ms, floor $(ms "$f_last") ms: time ratio $(ratio "$s_last" "$f_last")x" \
  "($(ratio "$s_last" "$(plus "$f_last" "$page_http")")x +http);" \
  "all pages server $(ms "$s_total") ms, floor $(ms "$f_total") ms: time ratio $(ratio "$s_total" "$f_total")x" \
  "($(ratio "$s_total" "$(plus "$f_total" "$page_http" "$s_pages")")x +http, a request on a new connection" \
  "taking $(ms "$page_http") ms; lower is better)"
stop_server
[[ $hybrid == 1 ]] || exit 0

echo
echo "  hybrid: GET /v2/search?mode=hybrid, embeddings on, vs embedding the query, the same FTS5 query, a" \
  "dot-product scan over every stored vector in memory and the read of the saves it names"
"$tool" hybrid-queries "$query_count" "$seed" "$size" >"$work/hybrid.txt"
start_embedding_server "$data"
start=$(date +%s)
while :; do
  if grep -q '"event":"embeddings".*"state":"failed"' "$work/server.out"; then
    echo "http-search: the embedding model did not load:" >&2
    grep '"event":"embeddings"' "$work/server.out" >&2
    exit 1
  fi
  read -r done_count total <<<"$("$tool" embedded "$data/store" "$key")"
  [[ $total -gt 0 && $done_count -ge $total ]] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
  if (($(date +%s) - start > embed_wait)); then
    echo "http-search: $done_count of $total passages embedded after $embed_wait s" >&2
    exit 1
  fi
  sleep 2
done
echo "  $total passages embedded in $(($(date +%s) - start)) s"
sleep 2  # the queue's last write settles
rss_embedded=$(rss_mib VmRSS)
run_mix "$work/hybrid.txt" hybrid "$work/hybrid-times.txt"
rss_hybrid=$(rss_mib VmRSS)
# Hybrid answers must hold the vector hits, not the few lexical ones alone.
q=$(head -n1 "$work/hybrid.txt")
items_hybrid=$(curl -sk -H "Authorization: Bearer $token" "$url/v2/search?q=${q// /%20}&mode=hybrid" | grep -o '"rank":' | wc -l)
items_lexical=$(curl -sk -H "Authorization: Bearer $token" "$url/v2/search?q=${q// /%20}&mode=lexical" | grep -o '"rank":' | wc -l)
"$tool" hybrid-mix "$data/store" "$key" "$rounds" "$work/hybrid.txt" >"$work/hybrid-scan.txt"
"$embed_floor" "$data/models" "$rounds" "$work/hybrid.txt" >"$work/hybrid-embed.txt"
# The floor per query: the statement and the scan, plus embedding the query.
paste -d' ' <(grep -v '^vectors' "$work/hybrid-scan.txt") "$work/hybrid-embed.txt" |
  awk '$1 == "mix" {printf "mix %.6f\n", $2 + $4; next} {printf "%.6f %s\n", $1 + $3, $2}' >"$work/hybrid-floor.txt"
report "$work/hybrid.txt" "$work/hybrid-times.txt" "$work/hybrid-floor.txt" hybrid "goal <= 2x"
read -r _ vector_count dim <<<"$(grep '^vectors' "$work/hybrid-scan.txt")"
echo "    (\"$q\": $items_hybrid saves in the hybrid answer, $items_lexical lexical; $vector_count vectors of $dim values;" \
  "of the floor's $(awk '$1 == "mix" {printf "%.3f", $2 * 1000}' "$work/hybrid-floor.txt") ms a query," \
  "$(awk '$1 == "mix" {printf "%.3f", $2 * 1000}' "$work/hybrid-embed.txt") ms embed the query, as the server does)"
per_save() { awk -v a="$1" -v b="$2" -v n="$size" 'BEGIN {printf "%.0f", (a - b) * 1048576 / n}'; }
echo "  memory: embeddings off $rss_after MiB after the lexical searches; on: $rss_embedded MiB after" \
  "embedding (model loaded), $rss_hybrid MiB after the hybrid searches (vectors held; peak $(rss_mib VmHWM) MiB)"
echo "  vectors held in memory: $(awk -v a="$rss_hybrid" -v b="$rss_embedded" 'BEGIN {printf "%.1f", a - b}') MiB," \
  "$(per_save "$rss_hybrid" "$rss_embedded") bytes per save; on vs off: $(per_save "$rss_hybrid" "$rss_after") bytes per save"
