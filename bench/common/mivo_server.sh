# Sourced by the HTTP benchmarks: the self-host server over a data directory, TLS on, keyed store.
# Needs $work (a scratch directory), $bench (the name errors begin with) and, for start_server,
# $server_bin. Defines $token, $key, and start_server / wait_ready / stop_server, which set
# $url and $server_pid, and $pin_server.
# BENCH_SERVER_CPUS (a CPU list for taskset, e.g. 11-12): the serving processes (the server, its peer,
# a floor's statements) run there, while the clients keep the CPUs the bench was started on (run it
# under `taskset -c 13-14`), so no client shares a core with the side it measures.

token=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
key=$(od -An -N32 -tx1 /dev/urandom | tr -d ' \n')
server_pid=""

# The command a serving process starts behind: `"${pin_server[@]}" <program>...` runs it on
# BENCH_SERVER_CPUS (taskset runs it in its own place, so $! is the program's id); nothing without it.
pin_server=()
[[ -z ${BENCH_SERVER_CPUS:-} ]] || pin_server=(taskset -c "$BENCH_SERVER_CPUS")

stop_server() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=""
}

# For `trap cleanup_on_exit EXIT`: stops the server and removes $work, keeping the exit status.
cleanup_on_exit() {
  local status=$?
  stop_server
  rm -rf "$work"
  exit "$status"
}

# The server over <data dir>, embeddings off; further arguments go to the server. It must serve
# TLS unless one of them is --no-tls.
start_server() {
  local data=$1 scheme=https
  shift
  [[ " $* " == *" --no-tls "* ]] && scheme=http
  printf 'PAIRING_TOKEN=%s\nDATABASE_KEY=%s\n' "$token" "$key" |
    "${pin_server[@]}" "$server_bin" --data-dir "$data" --port 0 --no-embeddings "$@" --secrets-stdin \
      >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  wait_ready "$scheme"
}

# Writes <size> saves of realistic size into <store dir> with $tool (library_tool) and sets $load_line
# to its report. With BENCH_LIBRARY_CACHE=<folder>, the first load of a size by a given tool is kept
# there with its key and later runs copy it (100,000 saves take minutes to write); $key becomes the
# kept store's key. Call it directly, not in $(...): it sets variables.
load_library() {
  local store=$1 size=$2 kept note=", kept from an earlier run"
  if [[ -z ${BENCH_LIBRARY_CACHE:-} ]]; then
    load_line=$("$tool" load "$store" "$key" "$size")
    return
  fi
  kept="$BENCH_LIBRARY_CACHE/$(sha1sum <"$tool" | cut -c1-12)-$size"
  if [[ ! -f $kept/done ]]; then
    rm -rf "$kept" && mkdir -p "$kept"
    "$tool" load "$kept/store" "$key" "$size" >"$kept/line"
    printf '%s\n' "$key" >"$kept/key"
    touch "$kept/done"
    note=""
  fi
  key=$(cat "$kept/key")
  cp -a "$kept/store" "$store"
  load_line="$(cat "$kept/line")$note"
}

# Waits for the started server's "ready" line and checks its scheme (https unless given).
wait_ready() {
  local scheme=${1:-https}
  url=""
  for _ in $(seq 1200); do
    url=$(sed -n 's/^{.*"event":"ready".*"url":"\([^"]*\)".*$/\1/p' "$work/server.out" | head -n1)
    [[ -n $url ]] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
    sleep 0.05
  done
  [[ -n $url ]] || { echo "$bench: the server did not get ready" >&2; exit 1; }
  [[ $url == "$scheme"://* ]] || { echo "$bench: the server is not serving $scheme ($url)" >&2; exit 1; }
}
