#!/usr/bin/env bash
# Load test of mivo-zuvaduv's HTTPS listener: wrk with keep-alive connections against
# GET /v2/health and GET /v2/bookmarks?limit=50, and against nginx serving each answer's body as a
# static file over TLS (same certificate) on this machine in the same run. Prints requests per
# second of both and their ratio.
#
# Usage: http_health_bench.sh <mivo-zuvaduv>
# Environment: BENCH_SECONDS (10), BENCH_CONNECTIONS (64), BENCH_THREADS (2), BENCH_BOOKMARKS (50).
set -euo pipefail

server_bin=${1:?usage: http_health_bench.sh <mivo-zuvaduv>}
seconds=${BENCH_SECONDS:-10}
connections=${BENCH_CONNECTIONS:-64}
threads=${BENCH_THREADS:-2}
bookmarks=${BENCH_BOOKMARKS:-50}

for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || { echo "http-health: $tool is missing (scripts/bootstrap --bench)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mivo-http-bench-XXXXXX")
server_pid=""
nginx_pid=""
cleanup() {
  local status=$?
  if [[ -n $nginx_pid ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

token=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
auth="Authorization: Bearer $token"

# The server, on a port of the system's choosing; its "ready" line names the URL.
MIVO_PAIRING_TOKEN=$token "$server_bin" --data-dir "$work/data" --port 0 --no-embeddings \
  >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
url=""
for _ in $(seq 600); do
  url=$(sed -n 's/^{.*"event":"ready".*"url":"\([^"]*\)".*$/\1/p' "$work/server.out" | head -n1)
  [[ -n $url ]] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
  sleep 0.05
done
[[ -n $url ]] || { echo "http-health: the server did not get ready" >&2; exit 1; }

# Saves to list; without the bookmark routes the list answers what the server answers for it.
for i in $(seq "$bookmarks"); do
  curl -sk -o /dev/null -H "$auth" -H 'Content-Type: application/json' \
    --data "{\"url\":\"https://example.com/article/$i\",\"title\":\"Article $i about benchmarks\",\"description\":\"A saved page used to measure the list route.\"}" \
    "$url/v2/bookmarks" || true
done

mkdir -p "$work/www" "$work/nginx"
status_of() { curl -sk -o "$2" -w '%{http_code}' -H "$auth" "$url$1"; }
health_status=$(status_of /v2/health "$work/www/health.json")
list_status=$(status_of '/v2/bookmarks?limit=50' "$work/www/bookmarks.json")

# nginx on a free loopback port, with the server's own certificate and key.
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  echo "http-health: no free port" >&2
  exit 1
}
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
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
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/data/tls/server-cert.pem;
    ssl_certificate_key $work/data/tls/server-key.pem;
    root $work/www;
    location = /v2/health { try_files /health.json =404; }
    location = /v2/bookmarks { try_files /bookmarks.json =404; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/start.err" &
nginx_pid=$!
nginx_url="https://127.0.0.1:$nginx_port"
for _ in $(seq 200); do
  curl -sk -o /dev/null "$nginx_url/v2/health" && break
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/nginx/start.err" "$work/nginx/error.log" >&2; exit 1; }
  sleep 0.05
done

# Requests per second, 99th percentile latency and non-2xx count of one wrk run.
measure() {
  local out rps p99 bad
  wrk -t"$threads" -c"$connections" -d1s -H "$auth" "$1" >/dev/null  # warm-up
  out=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -H "$auth" "$1")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  bad=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$out")
  echo "$rps ${p99:-?} ${bad:-0}"
}

echo "http-health: wrk -t$threads -c$connections -d${seconds}s, HTTPS keep-alive (HTTP/1.1), $(nproc) cores;"
echo "  mivo-zuvaduv vs nginx $(nginx -v 2>&1 | sed 's/.*nginx\///') serving the same body as a static file"
printf '  %-28s %14s %14s %8s %12s %12s\n' "request" "mivo req/s" "nginx req/s" "ratio" "mivo p99" "nginx p99"
row() {
  local name=$1 path=$2 status=$3 size m_rps m_p99 m_bad n_rps n_p99 ratio
  size=$(wc -c <"$work/www/$4")
  read -r m_rps m_p99 m_bad <<<"$(measure "$url$path")"
  read -r n_rps n_p99 _ <<<"$(measure "$nginx_url$path")"
  ratio=$(awk -v a="$m_rps" -v b="$n_rps" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  printf '  %-28s %14s %14s %8s %12s %12s\n' "$name" "$m_rps" "$n_rps" "$ratio" "$m_p99" "$n_p99"
  echo "    (server status $status, body $size bytes, non-2xx answers from the server: $m_bad)"
}
row "GET /v2/health" /v2/health "$health_status" health.json
row "GET /v2/bookmarks?limit=50" '/v2/bookmarks?limit=50' "$list_status" bookmarks.json
