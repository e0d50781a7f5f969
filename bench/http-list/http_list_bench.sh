#!/usr/bin/env bash
# The server at library size, like with like: HTTPS (TLS on) keep-alive, an encrypted store holding
# bookmarks of realistic size (about 5 KB each), wrk with the same threads and connections on both
# sides. For each library size:
#   list      GET /v2/bookmarks?limit=50 vs nginx serving the same body bytes as a static file over TLS
#             (interleaved rounds, medians compared), and each side's CPU time a request
#   health    GET /v2/health vs nginx the same way (first size only)
#   search    GET /v2/search (lexical), one client, vs the store's own statements run directly on the
#             same file, per query: a broad one, a selective one (a save's number) and one without a hit
#   contention  list latency (one client) idle and while 20 clients search
#   memory    the server's resident memory after loading, after 1,000 list pages and 1,000 searches
#             (before any other run), and after the runs above (embeddings off)
#   reflect   the resident memory, its peak and the CPU time of Reflect's GET /v2/insights, after the
#             memory work
#   size      bytes per bookmark of the store vs the same documents in a plain SQLite table
# and once: import, 10,000 creates of realistic saves (about 4 KB of text each) from 8 clients (curl,
# one connection each) until all are found by search, beside the sqlite3 program doing the same inserts
# into the server's schema and indexes (8 at once, a transaction each) and the same searches in order,
# then the same import without TLS and into an unkeyed store, and the page requests' own cost alone.
#
# Usage: http_list_bench.sh <mivo-zuvaduv> <library_tool>
# Environment: BENCH_SIZES ("1000 20000"; the full run is "1000 100000"; set but empty: none),
# BENCH_SECONDS (8), BENCH_THREADS (2), BENCH_CONNECTIONS (64), BENCH_IMPORT (10000; 0: no import),
# BENCH_IMPORT_PARTS (1; 0: the import as served and its peer only), BENCH_IMPORT_RUNS (2: import runs a side,
# taking turns to go first, medians compared),
# BENCH_ROUNDS (3: interleaved runs a side of each request beside nginx), BENCH_WORK_PAGES (1000) and
# BENCH_WORK_SEARCHES (1000): the list pages and searches before the first memory figure;
# BENCH_LIBRARY_CACHE: a folder where loaded libraries are kept for later runs (see load_library);
# BENCH_LIST_ONLY=1: the list row alone (no memory work, health, search, contention, size or import);
# BENCH_PROFILE=<dir>: `perf record` with call stacks of the server over one extra list run (not in the figures),
# into <dir>/list-<size>.data; BENCH_SERVER_CPUS (see mivo_server.sh): the server, nginx and the floors on
# those CPUs, wrk and curl on the bench's own.
set -euo pipefail

server_bin=${1:?usage: http_list_bench.sh <mivo-zuvaduv> <library_tool>}
tool=${2:?usage: http_list_bench.sh <mivo-zuvaduv> <library_tool>}
sizes=${BENCH_SIZES-1000 20000}
seconds=${BENCH_SECONDS:-8}
threads=${BENCH_THREADS:-2}
connections=${BENCH_CONNECTIONS:-64}
imports=${BENCH_IMPORT:-10000}
rounds=${BENCH_ROUNDS:-3}
work_pages=${BENCH_WORK_PAGES:-1000}
work_searches=${BENCH_WORK_SEARCHES:-1000}

# The library sizes need wrk and nginx; the import alone needs only curl and sqlite3.
needed="curl openssl sqlite3"
[[ -z $sizes ]] || needed="wrk nginx $needed"
for t in $needed; do
  command -v "$t" >/dev/null || { echo "http-list: $t is missing (scripts/bootstrap --bench)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mivo-http-list-XXXXXX")
# nginx's workers drop to an unprivileged user: they must be able to reach the files they serve.
chmod 755 "$work"
bench=http-list
# shellcheck source=../common/mivo_server.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common/mivo_server.sh"
nginx_pid=""
stop_nginx() {
  if [[ -n $nginx_pid ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  nginx_pid=""
}
cleanup() {
  local status=$?
  stop_nginx
  stop_server
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

auth="Authorization: Bearer $token"

free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  echo "http-list: no free port" >&2
  exit 1
}

# "<protocol> <cipher>" that a TLS client negotiates with https://host:port.
tls_of() {
  openssl s_client -connect "${1#https://}" </dev/null 2>/dev/null |
    sed -n 's/^New, \(TLSv[0-9.]*\), Cipher is \(.*\)$/\1 \2/p' | head -n1
}

# nginx serving $work/www over TLS with the server's certificate, and with the protocol version
# and cipher the server negotiates; sets $nginx_url and $nginx_pid.
start_nginx() {
  local data=$1 port server_tls proto cipher tls_conf
  server_tls=$(tls_of "$url")
  proto=${server_tls%% *}
  cipher=${server_tls#* }
  [[ -n $proto && -n $cipher ]] || { echo "http-list: could not read the server's TLS version" >&2; exit 1; }
  if [[ $proto == TLSv1.3 ]]; then
    tls_conf="ssl_protocols $proto; ssl_conf_command Ciphersuites $cipher;"
  else
    tls_conf="ssl_protocols $proto; ssl_ciphers $cipher;"
  fi
  mkdir -p "$work/nginx"
  local attempt
  for attempt in 1 2 3 4 5; do
  port=$(free_port)
  # As many workers as the CPUs the serving side may use, as the server sizes its loops (this nginx's
  # "auto" counts the whole machine's CPUs, not the affinity mask it runs under).
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $("${pin_server[@]}" nproc);
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/json;
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $data/tls/server-cert.pem;
    ssl_certificate_key $data/tls/server-key.pem;
    $tls_conf
    root $work/www;
    location = /v2/health { try_files /health.json =404; }
    location = /v2/bookmarks { try_files /bookmarks.json =404; }
  }
}
CONF
  "${pin_server[@]}" nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/start.err" &
  nginx_pid=$!
  nginx_url="https://127.0.0.1:$port"
  local up=0
  for _ in $(seq 200); do
    if curl -sk -o /dev/null "$nginx_url/v2/health"; then up=1; break; fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.05
  done
  ((up)) && break
  stop_nginx
  # A port that took no connection may still be bound by another socket: another one then.
  if ((attempt == 5)) || ! grep -q "Address already in use" "$work/nginx/start.err"; then
    cat "$work/nginx/start.err" "$work/nginx/error.log" >&2
    exit 1
  fi
  done
  local nginx_tls
  nginx_tls=$(tls_of "$nginx_url")
  if [[ $nginx_tls != "$server_tls" ]]; then
    echo "http-list: nginx negotiates $nginx_tls, the server $server_tls" >&2
    exit 1
  fi
  echo "  TLS: both sides $server_tls"
  # The peer must serve the very bodies, not an error page.
  local file path code size
  for file in health.json bookmarks.json; do
    path=/v2/${file%.json}
    read -r code size <<<"$(curl -sk -o /dev/null -w '%{http_code} %{size_download}' "$nginx_url$path")"
    if [[ $code != 200 || $size != "$(wc -c <"$work/www/$file")" ]]; then
      echo "http-list: nginx answers $path with $code ($size bytes), not the body" >&2
      cat "$work/nginx/error.log" >&2
      exit 1
    fi
  done
}

# "<req/s> <p50> <p99> <non-2xx>" of one wrk run: wrk_run <threads> <connections> <seconds> <url>
# (a search of a large library may take seconds: wrk's default 2 s time-out would drop it from the figures)
wrk_run() {
  local out
  out=$(wrk -t"$1" -c"$2" -d"$3s" --timeout 60s --latency -H "$auth" "$4")
  awk '/^Requests\/sec:/ {rps=$2} $1 == "50%" {p50=$2} $1 == "99%" {p99=$2}
       /Non-2xx or 3xx responses:/ {bad=$NF}
       END {printf "%s %s %s %s\n", rps, p50, p99, (bad == "" ? 0 : bad)}' <<<"$out"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# The CPU clock ticks the processes given have run (user and system), with nginx's workers
# (children of its master).
cpu_ticks() {
  local pid total=0
  for pid in "$@" $(for pid in "$@"; do pgrep -P "$pid"; done); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# "<req/s> <p50> <p99> <non-2xx> <CPU us a request>" of one wrk run against the serving processes
# given after wrk_run's own arguments: wrk_cpu_run <threads> <connections> <seconds> <url> <pid>...
wrk_cpu_run() {
  local before after figures
  before=$(cpu_ticks "${@:5}")
  figures=$(wrk_run "$1" "$2" "$3" "$4")
  after=$(cpu_ticks "${@:5}")
  read -r rps _ <<<"$figures"
  echo "$figures $(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v r="$rps" -v s="$3" \
    'BEGIN { if (r > 0) printf "%.0f", t / hz * 1e6 / (r * s); else print 0 }')"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# Milliseconds of a wrk latency figure ("850.00us", "1.20ms", "2.00s").
millis() {
  awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /s$/) n *= 1000; printf "%.3f", n }'
}

rss_mib() { awk -v f="$1:" '$1 == f {printf "%.1f", $2 / 1024}' "/proc/$server_pid/status"; }

# The work resident memory is judged by, on the server as it loaded and before anything else:
# $work_pages list pages of 50 (each with the cursor of the page before, from the start again at
# the end) and $work_searches lexical searches drawn from the library's vocabulary on one kept-alive
# connection.
memory_work() {
  local cursor="" page i
  for ((i = 0; i < work_pages; i++)); do
    page=$(curl -skf -H "$auth" "$url/v2/bookmarks?limit=50${cursor:+&cursor=$cursor}")
    cursor=$(sed -n 's/.*"nextCursor":"\([^"]*\)".*/\1/p' <<<"$page" | sed 's/+/%2B/g; s/\//%2F/g; s/=/%3D/g')
  done
  i=0
  "$tool" queries "$work_searches" 7 "$size" | while IFS= read -r q; do
    [[ $((i++)) == 0 ]] || echo next
    printf 'url = "%s/v2/search?q=%s&mode=lexical"\ninsecure\nsilent\noutput = "/dev/null"\nheader = "%s"\nwrite-out = "%%{http_code}\\n"\n' \
      "$url" "${q// /%20}" "$auth"
  done >"$work/searches.conf"
  curl -K "$work/searches.conf" >"$work/search-codes.txt"
  if grep -qv '^200$' "$work/search-codes.txt"; then
    echo "http-list: some searches failed:" >&2
    sort "$work/search-codes.txt" | uniq -c >&2
    exit 1
  fi
  echo "  memory after $work_pages list pages and $work_searches searches: $(rss_mib VmRSS) MiB resident" \
    "(peak $(rss_mib VmHWM) MiB; $rss_loaded MiB after loading; goal < 64 MiB at 100,000)"
}

# Reflect's server work, GET /v2/insights (it reads the whole library), once on the server as it is
# after the memory work: its resident memory before and after, the peak during it alone (the peak is
# reset first), the answer's time and the server's CPU seconds for it.
reflect_memory() {
  local before ticks cpu_before took
  ticks=$(getconf CLK_TCK)
  before=$(rss_mib VmRSS)
  echo 5 >"/proc/$server_pid/clear_refs"
  cpu_before=$(awk '{print $14 + $15}' "/proc/$server_pid/stat")
  took=$(curl -skf -o /dev/null -w '%{time_total}' -H "$auth" "$url/v2/insights")
  echo "  Reflect (GET /v2/insights): $(rss_mib VmRSS) MiB resident after, $before MiB before, peak" \
    "$(rss_mib VmHWM) MiB during it (goal: within 64 MiB plus a small working set at 100,000); answered in" \
    "$took s, $(awk -v b="$cpu_before" -v t="$ticks" '{printf "%.2f", ($14 + $15 - b) / t}' "/proc/$server_pid/stat")" \
    "s of the server's CPU"
}

if [[ -n $sizes ]]; then
  echo "http-list: servers on CPUs ${BENCH_SERVER_CPUS:-$(taskset -pc $$ | sed 's/.*: //')} ($("${pin_server[@]}" nproc)), wrk on the bench's $(nproc); wrk -t$threads -c$connections -d${seconds}s HTTPS keep-alive (HTTP/1.1);"
  echo "  mivo-zuvaduv (TLS, encrypted store, embeddings off) vs nginx $(nginx -v 2>&1 | sed 's/.*nginx\///') with the same certificate"
fi

first=1
for size in $sizes; do
  data="$work/data-$size"
  mkdir -p "$data"
  load_library "$data/store" "$size"
  start_server "$data"
  echo
  echo "== $size bookmarks ($load_line)"
  rss_loaded=$(rss_mib VmRSS)
  if [[ -z ${BENCH_LIST_ONLY:-} ]]; then
    memory_work
    reflect_memory
  fi

  rm -rf "$work/www" && mkdir -p "$work/www"
  curl -sk -o "$work/www/health.json" -H "$auth" "$url/v2/health"
  curl -sk -o "$work/www/bookmarks.json" -H "$auth" "$url/v2/bookmarks?limit=50"
  start_nginx "$data"
  printf '  %-30s %12s %12s %7s %10s %10s\n' request "mivo req/s" "nginx req/s" ratio "mivo p99" "nginx p99"
  # $rounds interleaved runs a side, each side first in every other round; the medians are compared.
  row() {
    local name=$1 path=$2 file=$3 m_rps m_p99 m_bad m_cpu n_rps n_p99 n_bad n_cpu r ms=() ns=() mc=() nc=() each="" cpu_each=""
    wrk -t"$threads" -c"$connections" -d1s -H "$auth" "$url$path" >/dev/null
    wrk -t"$threads" -c"$connections" -d1s "$nginx_url$path" >/dev/null
    if [[ -n ${BENCH_PROFILE:-} && $file == bookmarks.json ]]; then
      # A run of its own, left out of the figures.
      mkdir -p "$BENCH_PROFILE"
      # Release builds keep no frame pointers: the stacks are unwound from copies of them.
      perf record -q -F 999 --call-graph dwarf,16384 -p "$server_pid" -o "$BENCH_PROFILE/list-$size.data" -- sleep "$seconds" 2>/dev/null &
      local perf_pid=$!
      wrk_run "$threads" "$connections" "$seconds" "$url$path" >/dev/null
      wait "$perf_pid" || true
    fi
    for ((r = 0; r < rounds; r++)); do
      if ((r % 2 == 1)); then read -r n_rps _ n_p99 n_bad n_cpu <<<"$(wrk_cpu_run "$threads" "$connections" "$seconds" "$nginx_url$path" "$nginx_pid")"; fi
      read -r m_rps _ m_p99 m_bad m_cpu <<<"$(wrk_cpu_run "$threads" "$connections" "$seconds" "$url$path" "$server_pid")"
      if ((r % 2 == 0)); then read -r n_rps _ n_p99 n_bad n_cpu <<<"$(wrk_cpu_run "$threads" "$connections" "$seconds" "$nginx_url$path" "$nginx_pid")"; fi
      ms+=("$m_rps")
      ns+=("$n_rps")
      mc+=("$m_cpu")
      nc+=("$n_cpu")
      each+=" $(ratio "$m_rps" "$n_rps")"
      cpu_each+=" $m_cpu/$n_cpu"
    done
    m_rps=$(median "${ms[@]}")
    n_rps=$(median "${ns[@]}")
    printf '  %-30s %12s %12s %7s %10s %10s\n' "$name" "$m_rps" "$n_rps" "$(ratio "$m_rps" "$n_rps")" "$m_p99" "$n_p99"
    echo "    (ratio: mivo req/s over nginx req/s, higher is better; medians of $rounds interleaved runs, each round's ratio:$each; body $(wc -c <"$work/www/$file") bytes;" \
      "non-2xx from the server: $m_bad, from nginx: $n_bad)"
    m_cpu=$(median "${mc[@]}")
    n_cpu=$(median "${nc[@]}")
    echo "    CPU of the serving process a request: mivo $m_cpu us, nginx $n_cpu us (medians; nginx/ours" \
      "$(ratio "$n_cpu" "$m_cpu"), each round's: $cpu_each; the figure the machine's other load moves least; load $(cut -d' ' -f1-3 /proc/loadavg))"
    row_mivo=$m_rps
    row_nginx=$n_rps
  }
  row "GET /v2/bookmarks?limit=50" '/v2/bookmarks?limit=50' bookmarks.json
  list_mivo=$row_mivo
  list_nginx=$row_nginx
  if [[ -n ${BENCH_LIST_ONLY:-} ]]; then
    stop_nginx
    stop_server
    rm -rf "$data"
    continue
  fi
  if [[ $first == 1 ]]; then row "GET /v2/health" /v2/health health.json; fi
  stop_nginx

  # Lexical search, one client, against the store's statements straight on the file: a broad
  # query, a selective one (a save's number, in a few saves' addresses) and one without a hit.
  search_path='/v2/search?q=ramen%20garden&mode=lexical'
  for q in "ramen garden" "$((size / 2 + 7))" "zeppelin"; do
    read -r s_rps s_p50 _ s_bad <<<"$(wrk_run 1 1 "$seconds" "$url/v2/search?q=${q// /%20}&mode=lexical")"
    read -r f_qps f_rows <<<"$("${pin_server[@]}" "$tool" search-floor "$data/store" "$key" "$q" "$seconds")"
    printf '  search %-24s %10s req/s (p50 %s) vs floor %10s q/s (%s rows): time ratio %sx (lower is better; goal <= 1.5x; non-2xx %s)\n' \
      "\"$q\"" "$s_rps" "$s_p50" "$f_qps" "$f_rows" "$(ratio "$f_qps" "$s_rps")" "$s_bad"
  done

  # List latency, one client, idle and while 20 clients search.
  read -r _ idle_p50 idle_p99 _ <<<"$(wrk_run 1 1 "$seconds" "$url/v2/bookmarks?limit=50")"
  wrk -t4 -c20 -d"$((seconds + 2))s" -H "$auth" "$url$search_path" >"$work/search-load.out" &
  load_pid=$!
  sleep 1
  read -r _ busy_p50 busy_p99 _ <<<"$(wrk_run 1 1 "$seconds" "$url/v2/bookmarks?limit=50")"
  wait "$load_pid"
  echo "  list latency p50 idle $idle_p50, while 20 clients search $busy_p50:" \
    "ratio $(ratio "$(millis "$busy_p50")" "$(millis "$idle_p50")")x (lower is better; goal <= 2x); p99 $idle_p99 / $busy_p99"

  echo "  memory: ${rss_loaded} MiB after loading, $(rss_mib VmRSS) MiB after the runs above" \
    "(peak $(rss_mib VmHWM) MiB; goal < 150 MiB at 100,000)"
  stop_server
  # Work nginx does not do: the list body built from the encrypted store, per request.
  read -r build_us build_bytes <<<"$("${pin_server[@]}" "$tool" list-build "$data/store" "$key" 3)"
  echo "  list body alone, built from the store on one thread (library_tool list-build): $build_us us a page" \
    "of $build_bytes bytes; a whole request takes $(awk -v r="$list_mivo" 'BEGIN {printf "%.0f", 2e6 / r}') us" \
    "of the 2 cores (wrk's share included) with the server, $(awk -v r="$list_nginx" 'BEGIN {printf "%.0f", 2e6 / r}') us with nginx"
  read -r count ours plain docs <<<"$("$tool" plain-size "$data/store" "$key" "$work/plain-$size.sqlite")"
  echo "  store size: $ours bytes per bookmark vs $plain in a plain SQLite table of the same documents" \
    "(documents alone $docs): ratio $(ratio "$ours" "$plain")x over $count bookmarks (lower is better)"
  rm -rf "$data" "$work/plain-$size.sqlite"
  first=0
done

# Import: creates from 8 clients, then every one found by search.
[[ $imports -gt 0 && -z ${BENCH_LIST_ONLY:-} ]] || exit 0
echo
per_client=$(((imports + 7) / 8))

# The server as start_server runs it, but its store unkeyed (plain SQLite pages).
start_plain_server() {
  printf 'PAIRING_TOKEN=%s\n' "$token" |
    "$server_bin" --data-dir "$1" --port 0 --no-embeddings --secrets-stdin >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  wait_ready https
}

# One import into a fresh store of a server started by `$1 <data dir> ${@:2}`; sets import_elapsed,
# import_creating (seconds) and import_found.
import_run() {
  local data="$work/data-import"
  rm -rf "$data"
  mkdir -p "$data"
  "$1" "$data" "${@:2}"
  # One curl per client, its creates one after another on one kept-alive connection.
  local client
  "$tool" import-requests "$work" "$per_client" 8 "$url" "$auth"
  local start created end page n cursor="" clients=()
  start=$(date +%s.%N)
  for client in $(seq 8); do
    curl -K "$work/import-$client.conf" &
    clients+=($!)
  done
  wait "${clients[@]}"
  created=$(date +%s.%N)
  import_found=0
  while :; do
    page=$(curl -sk -H "$auth" "$url/v2/search?q=importbatch&mode=lexical&limit=100${cursor:+&cursor=$cursor}")
    n=$(grep -o '"rank":' <<<"$page" | wc -l)
    import_found=$((import_found + n))
    cursor=$(sed -n 's/.*"nextCursor":"\([^"]*\)".*/\1/p' <<<"$page" | sed 's/+/%2B/g; s/\//%2F/g; s/=/%3D/g')
    [[ -z $cursor || $n == 0 ]] && break
  done
  end=$(date +%s.%N)
  import_elapsed=$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.1f", e - s}')
  import_creating=$(awk -v s="$start" -v e="$created" 'BEGIN {printf "%.1f", e - s}')
  stop_server
  rm -rf "$data"
}


# The peer: the sqlite3 program, 8 at once on one file (WAL, each commit synced as the server's are),
# each inserting its client's saves (the same documents) one transaction a save into the server's
# schema: the bookmarks table and its indexes, the full-text index with the same text, the rows that
# order hits, the substring index and terms, the passages and their index. Then the same pages of 100
# of the same search, in the server's order (rank, then newest first), until every save is found:
# as the server keeps the ranked order of a search paged over an unchanged store, the peer ranks the
# matches once into a temporary table and reads each page's documents from it by position.
peer_db="$work/peer.sqlite"
"$tool" import-peer "$work" "$per_client" 8
# A sqlite3 program older than 3.43 lacks contentless_delete (it changes what a delete costs, not an
# insert): its tables are made without it, and the line below says so.
if ! sqlite3 ":memory:" "CREATE VIRTUAL TABLE t USING fts5(a, content='', contentless_delete=1);" 2>/dev/null; then
  sed -i 's/ contentless_delete=1,//' "$work/peer-schema.sql"
  echo "import: sqlite3 $(sqlite3 --version | cut -d' ' -f1) has no contentless_delete; the peer's full-text tables go without it"
fi
page_count=$(((per_client * 8 + 99) / 100 + 1))
{
  echo "CREATE TEMP TABLE peer_order AS SELECT k.r AS r FROM bookmark_fts f CROSS JOIN bookmark_search_keys k ON k.r = f.rowid" \
    "WHERE bookmark_fts MATCH 'importbatch'" \
    "ORDER BY bm25(bookmark_fts, 8.0, 4.0, 1.0, 3.0, 0.5), k.created_at DESC, k.id DESC;"
  for page in $(seq 0 $((page_count - 1))); do
    # The documents are read whole (their length), as the server reads them into its answer.
    echo "SELECT count(*), sum(length(b.document)) FROM peer_order o CROSS JOIN bookmarks b ON b.rowid = o.r" \
      "WHERE o.rowid > $((page * 100)) AND o.rowid <= $((page * 100 + 100));"
  done
} >"$work/peer-search.sql"
peer_import() {
  rm -f "$peer_db" "$peer_db-wal" "$peer_db-shm"
  sqlite3 "$peer_db" <"$work/peer-schema.sql" >/dev/null
  local peer_start peer_created peer_end clients=() client
  peer_start=$(date +%s.%N)
  for client in $(seq 8); do
    sqlite3 "$peer_db" <"$work/peer-$client.sql" >/dev/null &
    clients+=($!)
  done
  wait "${clients[@]}"
  peer_created=$(date +%s.%N)
  peer_found=$(sqlite3 "$peer_db" <"$work/peer-search.sql" | awk -F'|' '{s += $1} END {print s + 0}')
  peer_end=$(date +%s.%N)
  peer_elapsed=$(awk -v s="$peer_start" -v e="$peer_end" 'BEGIN {printf "%.1f", e - s}')
  peer_creating=$(awk -v s="$peer_start" -v e="$peer_created" 'BEGIN {printf "%.1f", e - s}')
}

# The two sides take turns going first (BENCH_IMPORT_RUNS runs a side, 2), so the machine's load and
# the disk's state fall on both; the medians are compared.
import_runs=${BENCH_IMPORT_RUNS:-2}
ours=() theirs=() each=""
for ((r = 0; r < import_runs; r++)); do
  if ((r % 2 == 1)); then peer_import; fi
  import_run start_server
  if ((r % 2 == 0)); then peer_import; fi
  if ((import_found != per_client * 8 || peer_found != per_client * 8)); then
    echo "import: search found $import_found of $((per_client * 8)) creates, the peer $peer_found" >&2
    exit 1
  fi
  ours+=("$import_elapsed")
  theirs+=("$peer_elapsed")
  each+=" $(ratio "$import_elapsed" "$peer_elapsed")"
  found=$import_found creating=$import_creating
done
elapsed=$(median "${ours[@]}")
peer_elapsed=$(median "${theirs[@]}")
echo "import: $((per_client * 8)) creates of realistic saves (about 4 KB of text each) from 8 clients," \
  "$found found by search, in $elapsed s (median of $import_runs runs a side taking turns to go first; last run's creates $creating s, the search pages after them the rest);" \
  "the sqlite3 program the same into the same schema and indexes: $peer_found found in $peer_elapsed s" \
  "(last run's inserts $peer_creating s): time ratio ours / sqlite3 $(ratio "$elapsed" "$peer_elapsed")x (each run's:$each; lower is better; goal <= 1.5x;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg))"
echo "import: this is the typical case (saves of a few KB of text, one transaction each, over TLS into the" \
  "encrypted store) and the worst the benchmark runs; the parts below say what TLS and encryption cost of it"

# What the peer does not pay for, each measured alone: the same import without TLS and with an
# unkeyed store, and the page requests' own cost (a curl process and TLS handshake each) as that
# many requests for the health answer.
if [[ ${BENCH_IMPORT_PARTS:-1} != 0 ]]; then
  search_s=$(awk -v e="$elapsed" -v c="$creating" 'BEGIN {printf "%.1f", e - c}')
  import_run start_server --no-tls
  echo "import without TLS: $import_elapsed s (creates $import_creating s); TLS costs" \
    "$(awk -v a="$elapsed" -v b="$import_elapsed" 'BEGIN {printf "%.1f", a - b}') s of $elapsed"
  import_run start_plain_server
  echo "import into an unkeyed store: $import_elapsed s (creates $import_creating s); page encryption costs" \
    "$(awk -v a="$elapsed" -v b="$import_elapsed" 'BEGIN {printf "%.1f", a - b}') s of $elapsed"
  start_server "$work/data-health"
  pages=$(((found + 99) / 100 + 1))
  health_start=$(date +%s.%N)
  for _ in $(seq "$pages"); do curl -sk -o /dev/null -H "$auth" "$url/v2/health"; done
  health_end=$(date +%s.%N)
  stop_server
  rm -rf "$work/data-health"
  echo "import's $pages page requests: a curl process and TLS handshake each cost" \
    "$(awk -v s="$health_start" -v e="$health_end" 'BEGIN {printf "%.1f", e - s}') s of the $search_s s of search pages"
fi
