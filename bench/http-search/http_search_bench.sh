#!/usr/bin/env bash
# Lexical search at library size against its floor: an encrypted store of realistic saves (about
# 5 KB each), the server with TLS on and embeddings off, one client on one kept-alive connection.
# A mix of queries drawn Zipf-like from the library's vocabulary (fixed seed), plus selective ones (a
# save's number: a few saves), a word of middling frequency (in 2.9 % of the saves' extracted text)
# and ones that match nothing, is run through GET /v2/search?mode=lexical and through the very same
# statements the store runs (the ranked full-text page, and for no hit the substring fallback over its
# trigram index) directly on the same file with its key (library_tool search-mix), the two sides taking
# turns a round each, after one warm-up round on each side. Fails when a query's answers hold other
# hits than its floor's. Prints the median time per query of both sides over the rounds (a round the
# machine's other work fell on moves a median little) and the ratio, per query, for the mix (the mean
# of its queries' medians) and for each kind (selective, middling, no hit) on a line of its own, and
# the server's resident memory.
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
# median time is the round trip of a request over TLS, shown added to the floor ("+http") so both
# sides do the same work, beside the ratio to the statements alone.
#
# Requests go over one kept-alive TLS connection of keepalive_client, which times each from its first
# byte written to its answer's last byte read (as a load generator does; curl's own costs would
# hide the server's).
#
# Usage: http_search_bench.sh <mivo-zuvaduv> <library_tool> <embedding_server> <embed_floor> <keepalive_client>
# Then deep pages: BENCH_PAGES pages of 25 of a broad query through the server, each with the cursor
# of the page before, against the same statements walking the same pages on the file, the sides taking
# turns a walk each (BENCH_PAGE_ROUNDS walks a side, 5; each page's median over them is compared); fails
# on a page without rows or pages that differ from the floor's.
#
# BENCH_SERVER_CPUS (see mivo_server.sh) puts the server and the floors' statements on those CPUs,
# the client staying on the bench's own.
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
  printf '%s\n%s\n' "$token" "$key" | "${pin_server[@]}" "$embedding_server" "$data" >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  wait_ready
}

rss_mib() { awk -v f="$1:" '$1 == f {printf "%.1f", $2 / 1024}' "/proc/$server_pid/status"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# "<key> <value>" lines in, "<key> <median of its values>" out, one a key in the keys' numeric order.
medians_by_key() {
  sort -k1,1n -k2,2g | awk 'function flush() { if (c) printf "%s %.6f\n", key, (c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2); c = 0 }
    $1 != key {flush(); key = $1} {v[++c] = $2} END {flush()}'
}

data="$work/data"
mkdir -p "$data"
load_library "$data/store" "$size"
"$tool" queries "$query_count" "$seed" "$size" >"$work/queries.txt"
start_server "$data"
echo "http-search: server and floors on CPUs ${BENCH_SERVER_CPUS:-$(taskset -pc $$ | sed 's/.*: //')}, client on the bench's $(nproc); $size bookmarks ($load_line); $query_count queries (seed $seed) + 3 selective + 1 of middling frequency (2.9 % of saves) + 4 without a hit (3 misspellings whose trigrams all occur)," \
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
# "ratio" compares with the statements alone; "+http" adds to the floor the median round trip of a
# request that does no work on the same connection (<times>.http), so both sides do the same work:
# one request over TLS and the same statements.
report() {
  local queries=$1 times=$2 floor=$3 label=$4 goal=$5 i=0 q server_ms floor_s floor_ms rows server_mean floor_mean
  local query_count worst http_ms full_ms worst_full
  query_count=$(wc -l <"$queries")
  http_ms=$(awk -v skip="$query_count" 'NR > skip {print 1, $2 * 1000}' "$times.http" | medians_by_key | cut -d' ' -f2)
  # Each query's median over the timed rounds (the first round warmed the server).
  awk -v n="$query_count" -v skip="$query_count" 'NR > skip {print (NR - 1) % n + 1, $2 * 1000}' "$times" |
    medians_by_key >"$times.medians"
  printf '  %-28s %12s %12s %7s %7s %6s\n' query "server ms" "floor ms" ratio "+http" rows
  while IFS= read -r q; do
    i=$((i + 1))
    server_ms=$(awk -v i="$i" '$1 == i {printf "%.3f", $2}' "$times.medians")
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
  server_mean=$(awk '{s += $2; c++} END {printf "%.3f", s / c}' "$times.medians")
  floor_mean=$(awk '$1 == "mix" {printf "%.3f", $2 * 1000}' "$floor")
  echo "  $label mix, the mean of the queries' medians: server $server_mean ms, floor $floor_mean ms:" \
    "time ratio $(ratio "$server_mean" "$floor_mean")x (lower is better);" \
    "with the round trip of a request that does no work ($http_ms ms, median) added to the floor:" \
    "$(ratio "$server_mean" "$(awk -v a="$floor_mean" -v b="$http_ms" 'BEGIN {printf "%.3f", a + b}')")x ($goal)"
}

# Fails unless the server's answers of each query of <queries> held the same number of hits in every
# round, as many as the floor read (at most a page of 25), none for a query without a hit (the mix's
# last 4) and some for a selective or middling one (the 4 before them).
check_rows() {
  local queries=$1 times=$2 floor=$3 n
  n=$(wc -l <"$queries")
  awk -v n="$n" 'FNR == NR {want[FNR] = ($2 > 25 ? 25 : int($2)); next} FNR > 0 {
      i = (FNR - 1) % n + 1; got = $3
      if (got != want[i]) {printf "http-search: query %d answered %d hits, its floor %d\n", i, got, want[i]; bad = 1}
      if (i > n - 4 && got != 0) {printf "http-search: query %d should find nothing, found %d\n", i, got; bad = 1}
      if (i > n - 8 && i <= n - 4 && got == 0) {printf "http-search: query %d found nothing\n", i; bad = 1}
    } END {exit bad}' <(grep -v '^mix' "$floor") "$times" >&2
}

# One line for the queries <from> to <to> of the mix (1-based): the worst of their ratios, with and
# without the round trip.
kind_line() {
  local name=$1 from=$2 to=$3
  awk -v f="$from" -v t="$to" -v name="$name" 'FNR == NR {r[FNR] = $1; ms[FNR] = $2; next} {full[FNR] = $1}
    END {w = 0; for (i = f; i <= t; i++) if (full[i] + 0 >= w) {w = full[i] + 0; k = i}
      printf "  lexical %s: worst time ratio %sx, %sx with the round trip (server %s ms; goal <= 1.5x with the round trip)\n",
        name, r[k], full[k], ms[k]}' "$work/ratios-lexical.txt" "$work/full-ratios-lexical.txt"
}

# Lexical: the server and its floor take turns a round each (the floor first in every other round), so
# load on the machine falls on both; each round runs the whole mix in order on both sides, so a
# selective query follows broad ones on both. The server's first round warms it and is not timed; each
# floor round warms its own process first.
one_pass() { while IFS= read -r q; do printf '/v2/search?q=%s&mode=lexical\n/v2/health\n' "${q// /%20}"; done <"$1"; }
one_pass "$work/queries.txt" >"$work/pass.txt"
port=${url##*:}
port=${port%%/*}
"$client" "$port" "$token" <"$work/pass.txt" >"$work/times.both"
: >"$work/floor-rounds.txt"
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 1)); then "${pin_server[@]}" "$tool" search-mix "$data/store" "$key" 1 "$work/queries.txt" >>"$work/floor-rounds.txt"; fi
  "$client" "$port" "$token" <"$work/pass.txt" >>"$work/times.both"
  if ((r % 2 == 0)); then "${pin_server[@]}" "$tool" search-mix "$data/store" "$key" 1 "$work/queries.txt" >>"$work/floor-rounds.txt"; fi
done
if awk '$1 != 200 {bad = 1} END {exit !bad}' "$work/times.both"; then
  echo "http-search: some searches failed:" >&2
  awk '{print $1}' "$work/times.both" | sort | uniq -c >&2
  exit 1
fi
awk 'NR % 2 == 1' "$work/times.both" >"$work/times.txt"
awk 'NR % 2 == 0' "$work/times.both" >"$work/times.txt.http"
rss_after=$(rss_mib VmRSS)
n_queries=$(wc -l <"$work/queries.txt")
# The floor's median per query over its rounds (its rows, the same each round, averaged), and the mix
# line: the mean of the medians.
awk -v n="$((n_queries + 1))" '(NR - 1) % n + 1 < n {print (NR - 1) % n + 1, $1}' "$work/floor-rounds.txt" |
  medians_by_key >"$work/floor-medians.txt"
awk -v n="$((n_queries + 1))" 'FNR == NR {m[$1] = $2; next} (FNR - 1) % n + 1 < n {i = (FNR - 1) % n + 1; w[i] += $2; r[i]++}
  END {for (i = 1; i < n; i++) {printf "%.6f %.1f\n", m[i], w[i] / r[i]; s += m[i]}; printf "mix %.6f\n", s / (n - 1)}' \
  "$work/floor-medians.txt" "$work/floor-rounds.txt" >"$work/floor.txt"
# Both sides must have answered each query alike: the same hits in every round (a page shows 25 of
# the floor's 26 rows read), none for the queries without a hit, some for the selective and middling.
check_rows "$work/queries.txt" "$work/times.txt" "$work/floor.txt"
report "$work/queries.txt" "$work/times.txt" "$work/floor.txt" lexical "goal <= 1.5x at 100,000"
# Each kind of query on a line of its own: the mix's last 8 are 3 selective, 1 middling, 4 without a hit.
kind_line selective $((n_queries - 7)) $((n_queries - 5))
kind_line "middling (2.9 %)" $((n_queries - 4)) $((n_queries - 4))
kind_line "no hit" $((n_queries - 3)) "$n_queries"
echo "  memory: $rss_after MiB resident after the searches (peak $(rss_mib VmHWM) MiB)"

# Deep pages: pages of 25 of a broad query, each asked with the cursor of the page before and followed
# by GET /v2/health on the same kept-alive connection (the round trip added to the floor, "+http"),
# against the same statements walking the same pages on the file; the sides take turns a walk each.
page_query=${BENCH_PAGE_QUERY:-ramen}
page_rounds=${BENCH_PAGE_ROUNDS:-5}
echo "/v2/search?q=$page_query&mode=lexical&limit=25" >"$work/page-path.txt"
"$client" "$port" "$token" follow "$pages" <"$work/page-path.txt" >/dev/null  # warm-up
: >"$work/pages.both"
: >"$work/page-floor.txt"
for ((r = 0; r < page_rounds; r++)); do
  if ((r % 2 == 1)); then "${pin_server[@]}" "$tool" page-floor "$data/store" "$key" "$page_query" "$pages" >>"$work/page-floor.txt"; fi
  "$client" "$port" "$token" follow "$pages" <"$work/page-path.txt" >>"$work/pages.both"
  if ((r % 2 == 0)); then "${pin_server[@]}" "$tool" page-floor "$data/store" "$key" "$page_query" "$pages" >>"$work/page-floor.txt"; fi
done
awk 'NR % 2 == 1' "$work/pages.both" >"$work/pages.txt"
awk 'NR % 2 == 0' "$work/pages.both" >"$work/pages-http.txt"
page_count=$(($(wc -l <"$work/pages.txt") / page_rounds))
floor_pages=$(($(wc -l <"$work/page-floor.txt") / page_rounds))
if ((page_count != floor_pages)) || awk '$1 != 200 || $3 == 0 {bad = 1} END {exit !bad}' "$work/pages.txt" ||
  awk '$2 == 0 {bad = 1} END {exit !bad}' "$work/page-floor.txt"; then
  echo "http-search: paging \"$page_query\" gave $page_count pages, its floor $floor_pages, or a page without rows" >&2
  exit 1
fi
if ! cmp -s <(awk '{print $3}' "$work/pages.txt") <(awk '{print $2}' "$work/page-floor.txt"); then
  echo "http-search: the server's pages of \"$page_query\" hold other numbers of rows than the floor's" >&2
  exit 1
fi
page_http=$(awk '{print 1, $2}' "$work/pages-http.txt" | medians_by_key | cut -d' ' -f2)
# The median seconds of page <n> over the walks (0: of every page's, summed per walk).
page_median() {
  awk -v n="$2" -v c="$page_count" -v col="$3" '{p = (NR - 1) % c + 1; w = int((NR - 1) / c) + 1; if (n == 0 || p == n) s[w] += $col}
    END {for (k in s) print 1, s[k]}' "$1" | medians_by_key | cut -d' ' -f2
}
ms() { awk -v s="$1" 'BEGIN {printf "%.3f", s * 1000}'; }
plus() { awk -v a="$1" -v b="$2" -v n="${3:-1}" 'BEGIN {printf "%.6f", a + b * n}'; }
echo "  deep pages \"$page_query\" ($page_count pages of 25, $page_rounds walks a side, interleaved, medians; a round" \
  "trip of a request that does no work $(ms "$page_http") ms):"
for n in 1 2 10 "$page_count" 0; do
  ((n == 0 || n <= page_count)) || continue
  s_t=$(page_median "$work/pages.txt" "$n" 2)
  f_t=$(page_median "$work/page-floor.txt" "$n" 1)
  trips=$([[ $n == 0 ]] && echo "$page_count" || echo 1)
  printf '    %-12s server %9s ms, floor %9s ms: time ratio %sx, %sx +http (goal <= 1.5x +http; lower is better)\n' \
    "$([[ $n == 0 ]] && echo "all pages" || echo "page $n")" "$(ms "$s_t")" "$(ms "$f_t")" "$(ratio "$s_t" "$f_t")" \
    "$(ratio "$s_t" "$(plus "$f_t" "$page_http" "$trips")")"
done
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
"${pin_server[@]}" "$tool" hybrid-mix "$data/store" "$key" "$rounds" "$work/hybrid.txt" >"$work/hybrid-scan.txt"
"${pin_server[@]}" "$embed_floor" "$data/models" "$rounds" "$work/hybrid.txt" >"$work/hybrid-embed.txt"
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
