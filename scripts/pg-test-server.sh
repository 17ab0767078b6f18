#!/usr/bin/env bash
# Starts or stops a throw-away PostgreSQL 15 cluster on a free loopback port for the tests.
#   scripts/pg-test-server.sh start DIR   -> prints "127.0.0.1:PORT" (the value of TARVANE_TEST_PG)
#   scripts/pg-test-server.sh stop DIR
#   scripts/pg-test-server.sh restart DIR  -> a fast restart on the same port (sessions are cut)
#   scripts/pg-test-server.sh resume DIR   -> starts a stopped cluster again on its port
# PostgreSQL refuses to run as root, so as root the cluster belongs to the postgres user.
set -euo pipefail
cmd=$1; dir=$2
PGBIN=/usr/lib/postgresql/15/bin
as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then echo $p; return; fi
  done
}

run_cluster() {
  as_pg "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-p $1 -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=300" start >/dev/null
}

case "$cmd" in
start)
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi
  port=$(free_port)
  as_pg "$PGBIN/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  run_cluster "$port"
  echo "$port" >"$dir/port"
  echo "127.0.0.1:$port"
  ;;
stop)
  as_pg "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  ;;
restart)
  as_pg "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w restart >/dev/null
  ;;
resume)
  run_cluster "$(cat "$dir/port")"
  ;;
*) echo "usage: $0 start|stop|restart|resume DIR" >&2; exit 2 ;;
esac
