#!/usr/bin/env bash
# A second download peer for the benchmark: nginx over TLS on 127.0.0.1 serving files under
# ROOT as the objects of a path-style S3 endpoint (ROOT/BUCKET/KEY). A GET or HEAD without a
# query is answered from the file, with Range, ETag and If-Match as nginx does for static files
# (signatures are not checked); any other request (listings, uploads) is handed to the S3 peer
# at UPSTREAM, Host header and all, so that its signature still holds.
#
#   bench/nginx/peer.sh start DIR ROOT UPSTREAM_PORT CERT KEY
#                            writes DIR/nginx.conf, starts nginx (log and pid in DIR) and
#                            prints the port it listens on
#   bench/nginx/peer.sh stop DIR
set -euo pipefail

usage() {
  echo "usage: $0 start DIR ROOT UPSTREAM_PORT CERT KEY | stop DIR" >&2
  exit 2
}

stop_peer() {
  local dir="$1" pid="" i
  [ -f "$dir/nginx.pid" ] && pid="$(cat "$dir/nginx.pid")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -QUIT "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/nginx.pid"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_peer() {
  local dir="$1" root="$2" upstream="$3" cert="$4" key="$5" port i
  mkdir -p "$dir/tmp"
  dir="$(cd "$dir" && pwd)"
  root="$(cd "$root" && pwd)"
  stop_peer "$dir"
  port="$(free_port)"
  cat >"$dir/nginx.conf" <<CONF
# Started by bench/nginx/peer.sh; runs as the user who started it.
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
worker_processes 1;
daemon on;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 256; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    default_type application/octet-stream;
    client_body_temp_path $dir/tmp/body;
    proxy_temp_path $dir/tmp/proxy;
    fastcgi_temp_path $dir/tmp/fastcgi;
    uwsgi_temp_path $dir/tmp/uwsgi;
    scgi_temp_path $dir/tmp/scgi;
    server {
        listen 127.0.0.1:$port ssl;
        http2 off;
        ssl_certificate $cert;
        ssl_certificate_key $key;
        ssl_protocols TLSv1.2 TLSv1.3;
        root $root;
        error_page 418 = @s3;
        location / {
            if (\$args != "") { return 418; }
            if (\$request_method !~ ^(GET|HEAD)\$) { return 418; }
            try_files \$uri @s3;
        }
        location @s3 {
            proxy_pass https://127.0.0.1:$upstream;
            proxy_set_header Host \$http_host;
            proxy_ssl_server_name off;
            proxy_http_version 1.1;
            proxy_request_buffering off;
            proxy_buffering off;
            client_max_body_size 0;
        }
    }
}
CONF
  # "http2 off" needs nginx 1.25; older ones do HTTP/1.1 here anyway.
  if ! nginx -t -p "$dir" -c "$dir/nginx.conf" >/dev/null 2>&1; then
    sed -i '/http2 off;/d' "$dir/nginx.conf"
  fi
  nginx -p "$dir" -c "$dir/nginx.conf"
  for ((i = 0; i < 50; i++)); do
    [ -s "$dir/nginx.pid" ] && break
    sleep 0.1
  done
  [ -s "$dir/nginx.pid" ] || { echo "nginx did not start; see $dir/error.log" >&2; exit 1; }
  echo "$port"
}

case "${1:-}" in
  start) [ $# -eq 6 ] || usage; start_peer "$2" "$3" "$4" "$5" "$6" ;;
  stop) [ $# -eq 2 ] || usage; stop_peer "$2" ;;
  *) usage ;;
esac
