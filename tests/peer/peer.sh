#!/usr/bin/env bash
# Starts and stops the local S3 peer (server.js: s3rver behind our HTTPS front end).
#
#   peer.sh start DIR [--demo] [--keep]
#                                wipe DIR (with --keep: all but the stored objects in
#                                DIR/data; the demo is then seeded only into an empty store),
#                                make a throwaway CA and server certificate in
#                                DIR/tls, start the peer in the background (log: DIR/peer.log,
#                                store: DIR/data), wait until it is ready, write DIR/env
#                                (KEY=VALUE lines) and DIR/pid
#   peer.sh stop DIR             stop the peer started in DIR (TERM, then KILL); fine when
#                                nothing runs
#
# Works with no terminal and no stdin; the background server keeps none of the caller's
# file descriptors, so a caller that waits for our stdout to close returns at once.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
READY_TIMEOUT_S=20
STOP_TIMEOUT_S=5

usage() {
  echo "usage: $0 start DIR [--demo] [--keep] | stop DIR" >&2
  exit 2
}

# True when PID is a live peer serving DIR (guards against a recycled pid).
is_our_peer() {
  local pid="$1" dir="$2"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "server.js --dir $dir " || return 1
}

stop_peer() {
  local dir="$1" pid=""
  [ -f "$dir/pid" ] && pid="$(cat "$dir/pid")"
  if [ -n "$pid" ] && is_our_peer "$pid" "$dir"; then
    kill -TERM "$pid" 2>/dev/null || true
    local i
    for ((i = 0; i < STOP_TIMEOUT_S * 10; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
      for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
  fi
  rm -f "$dir/pid"
}

make_certs() {
  local tls="$1"
  cat >"$tls/server.ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:*.r2.cloudflarestorage.com, DNS:*.eu.r2.cloudflarestorage.com, DNS:*.fedramp.r2.cloudflarestorage.com, DNS:r2.cloudflarestorage.com, DNS:localhost, IP:127.0.0.1
EOF
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 30 -subj "/CN=Vandrel test peer CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=r2.cloudflarestorage.com"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -out "$tls/server.pem" -days 30 -extfile "$tls/server.ext"
}

start_peer() {
  local dir="$1" demo="$2" keep="$3"
  mkdir -p "$dir"
  dir="$(cd "$dir" && pwd)"
  stop_peer "$dir"
  if [ "$keep" = 1 ] && [ -d "$dir/data" ] && [ -n "$(ls -A "$dir/data")" ]; then
    find "$dir" -mindepth 1 -maxdepth 1 ! -name data -exec rm -rf {} +
    demo=0  # the store already holds what earlier runs left
  else
    rm -rf "$dir"
  fi
  mkdir -p "$dir/tls" "$dir/data"
  local log="$dir/peer.log"
  : >"$log"

  if ! make_certs "$dir/tls" >>"$log" 2>&1; then
    echo "peer: could not make the test certificates" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  if [ ! -d "$HERE/node_modules/s3rver" ]; then
    echo "peer: installing node modules (npm ci)" >>"$log"
    if ! (cd "$HERE" && npm ci --no-audit --no-fund --loglevel=error) </dev/null >>"$log" 2>&1; then
      echo "peer: npm ci failed in $HERE" >&2
      tail -n 20 "$log" >&2
      exit 1
    fi
  fi

  local args=(--dir "$dir")
  [ "$demo" = 1 ] && args+=(--demo)
  # Own session, stdin from /dev/null, all output to the log: nothing ties the server to us.
  NODE_OPTIONS=--openssl-legacy-provider setsid nohup node "$HERE/server.js" "${args[@]}" \
    </dev/null >>"$log" 2>&1 &
  local launched=$!

  local i
  for ((i = 0; i < READY_TIMEOUT_S * 10; i++)); do
    [ -f "$dir/ready.env" ] && break
    if ! kill -0 "$launched" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -f "$dir/ready.env" ]; then
    if kill -0 "$launched" 2>/dev/null; then
      echo "peer: did not become ready within ${READY_TIMEOUT_S}s; log tail:" >&2
    else
      echo "peer: the server exited before it was ready; log tail:" >&2
    fi
    tail -n 30 "$log" >&2
    kill -KILL "$launched" 2>/dev/null || true
    exit 1
  fi
  local pid
  pid="$(sed -n 's/^VANDREL_PEER_PID=//p' "$dir/ready.env")"
  echo "$pid" >"$dir/pid"
  mv "$dir/ready.env" "$dir/env"
  echo "peer: running (pid $pid), environment in $dir/env"
}

[ $# -ge 2 ] || usage
cmd="$1"
dir="$2"
shift 2
case "$cmd" in
  start)
    demo=0
    keep=0
    for a in "$@"; do
      case "$a" in
        --demo) demo=1 ;;
        --keep) keep=1 ;;
        *) usage ;;
      esac
    done
    start_peer "$dir" "$demo" "$keep"
    ;;
  stop)
    [ $# -eq 0 ] || usage
    if [ -d "$dir" ]; then stop_peer "$(cd "$dir" && pwd)"; fi
    ;;
  *) usage ;;
esac
exit 0
