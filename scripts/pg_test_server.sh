#!/usr/bin/env bash
# A private PostgreSQL server for the tests: pg_test_server.sh start|stop|halt|resume DIR
#
# start:  makes a fresh cluster in a temporary folder, starts it on a Unix socket of its
#         own (no TCP at all, so it never meets the system's server on 5432) with trust
#         authentication, creates the database tarvik_test and writes the libpq connection
#         text to DIR/conninfo. A server left behind by an earlier run is stopped first.
# stop:   stops that server and removes its folder.
# halt:   shuts that server down as an administrator would (its sessions are ended),
#         keeping its data; resume starts it again on the same socket.
#
# The server may not run as root: as root the folder is handed to the postgres user and
# the server programs run as that user; otherwise they run as the caller.
set -euo pipefail

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|halt|resume DIR" >&2
  exit 2
fi
dir=$(realpath -m "$dir")
state="$dir/server_folder"   # where the cluster of the last start lives
conninfo="$dir/conninfo"
# The server programs start in the caller's folder, which the postgres user may not be
# allowed to enter (a build under /root).
cd /tmp

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  [ -f "$state" ] || return 0
  local root
  root=$(cat "$state")
  if [ -n "$root" ] && [ -d "$root/data" ]; then
    # Fast: the tests keep nothing worth a clean shut-down.
    as_server_user "$PG_BIN/pg_ctl" -D "$root/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "$root" in
    */tarvik-pg.*) rm -rf "$root" ;;
  esac
  rm -f "$state" "$conninfo"
}

port=54329

start_cluster() {
  local root=$1
  # The tests need speed, not durability.
  as_server_user "$PG_BIN/pg_ctl" -D "$root/data" -l "$root/server.log" -w -t 30 \
    -o "-c listen_addresses='' -c unix_socket_directories='$root/socket' -p $port -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=40" \
    start >/dev/null || {
      cat "$root/server.log" >&2
      exit 1
    }
}

kept_cluster() {
  local root
  root=$(cat "$state" 2>/dev/null || true)
  if [ -z "$root" ] || [ ! -d "$root/data" ]; then
    echo "No server was started in $dir." >&2
    exit 1
  fi
  echo "$root"
}

case "$action" in
start)
  for tool in initdb pg_ctl createdb; do
    if [ ! -x "$PG_BIN/$tool" ]; then
      echo "PostgreSQL 15 server programs not found ($PG_BIN/$tool)." >&2
      echo "Install them with: apt-get install postgresql-15 (make test does that)." >&2
      exit 1
    fi
  done
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "Running as root, but there is no postgres user to run the server as (it comes with postgresql-15)." >&2
    exit 1
  fi
  mkdir -p "$dir"
  stop_server
  # Under /tmp so that the postgres user can reach it whatever the build folder's modes,
  # and short, since a socket's path is limited to about a hundred bytes.
  root=$(mktemp -d /tmp/tarvik-pg.XXXXXX)
  echo "$root" > "$state"
  mkdir "$root/socket"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres: "$root"
  fi
  chmod 700 "$root" "$root/socket"
  as_server_user "$PG_BIN/initdb" -D "$root/data" --username=tarvik --auth=trust \
    --encoding=UTF8 --locale=C.UTF-8 --no-sync --no-instructions >"$root/initdb.log" 2>&1 || {
      cat "$root/initdb.log" >&2
      exit 1
    }
  start_cluster "$root"
  as_server_user "$PG_BIN/createdb" -h "$root/socket" -p "$port" -U tarvik tarvik_test
  # The test process reads the socket from here (as root it can; as the same user too).
  echo "host=$root/socket port=$port dbname=tarvik_test user=tarvik" > "$conninfo"
  echo "PostgreSQL test server on $root/socket, port $port"
  ;;
stop)
  stop_server
  ;;
halt)
  root=$(kept_cluster)
  as_server_user "$PG_BIN/pg_ctl" -D "$root/data" -m fast -w stop >/dev/null
  ;;
resume)
  root=$(kept_cluster)
  start_cluster "$root"
  ;;
*)
  echo "usage: $0 start|stop|halt|resume DIR" >&2
  exit 2
  ;;
esac
