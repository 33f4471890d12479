#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests and benchmarks: a fresh data
# folder under the system's temporary folder, listening only on a Unix
# socket in that folder (no TCP), run by an unprivileged user.
#
#   pg-test-cluster.sh start STATE   starts a cluster; writes STATE, a file of
#                                    NAME=value lines (PGHOST, PGPORT, PGUSER,
#                                    PGDATABASE, and a password role for the
#                                    login tests) and prints it
#   pg-test-cluster.sh stop STATE    stops the cluster STATE names and removes
#                                    its folder and STATE
#
# As root the server runs as the user "postgres" (initdb refuses root).
set -euo pipefail

bindir=${PG_BINDIR:-/usr/lib/postgresql/15/bin}
cmd=${1:-}
state=${2:-}
if [[ -z "$cmd" || -z "$state" ]]; then
  echo "usage: $0 start|stop STATE-FILE" >&2
  exit 2
fi

as_server() {
  if [[ $(id -u) -eq 0 ]]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  [[ -f "$state" ]] || return 0
  local dir
  dir=$(sed -n 's/^CLUSTER_DIR=//p' "$state")
  if [[ -n "$dir" && -d "$dir/data" ]]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if [[ -n "$dir" && "$dir" == */corvane-pg.* ]]; then
    rm -rf -- "$dir"
  fi
  rm -f -- "$state"
}

case "$cmd" in
  stop)
    stop_cluster
    ;;
  start)
    stop_cluster   # a cluster left behind by an interrupted run
    dir=$(mktemp -d "${TMPDIR:-/tmp}/corvane-pg.XXXXXX")
    chmod 755 "$dir"
    if [[ $(id -u) -eq 0 ]]; then
      chown postgres: "$dir"
      server_user=postgres
    else
      server_user=$(id -un)
    fi
    # A password role for the login tests; its password is made for this
    # cluster only and lives in STATE beside the other settings.
    password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    as_server "$bindir/initdb" -D "$dir/data" -U "$server_user" -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust --auth-host=reject >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2
      rm -rf -- "$dir"
      exit 1
    }
    # The password role must log in with its password; every other local
    # connection is trusted (the socket lives in a private folder).
    hba="$dir/data/pg_hba.conf"
    as_server sh -c "printf '%s\n' 'local all corvane_pw scram-sha-256' 'local all all trust' >'$hba'"
    as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c port=5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=60" \
      start >/dev/null || {
      cat "$dir/server.log" >&2 || true
      rm -rf -- "$dir"
      exit 1
    }
    umask 077
    {
      echo "CLUSTER_DIR=$dir"
      echo "PGHOST=$dir"
      echo "PGPORT=5432"
      echo "PGUSER=$server_user"
      echo "PGDATABASE=postgres"
      echo "PGTEST_PW_USER=corvane_pw"
      echo "PGTEST_PW_PASSWORD=$password"
    } >"$state"
    as_server "$bindir/psql" -h "$dir" -p 5432 -U "$server_user" -d postgres -q -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE corvane_pw LOGIN PASSWORD '$password'" \
      -c "CREATE DATABASE corvane_test" >/dev/null
    sed -i 's/^PGDATABASE=.*/PGDATABASE=corvane_test/' "$state"
    grep -v '^PGTEST_PW_PASSWORD=' "$state"
    ;;
  *)
    echo "usage: $0 start|stop STATE-FILE" >&2
    exit 2
    ;;
esac
