#!/usr/bin/env bash
# Starts the reference server on a free loopback port, runs the C example against
# it and stops the server again, whatever happens.
#   run-connect-demo.sh <rk_testserver> <connect_demo>
set -euo pipefail
server_bin="$1"
demo_bin="$2"
name="RavikDemo"

coproc SERVER { exec "$server_bin" --name "$name" --port 0; }
server_pid=$SERVER_PID
server_in=${SERVER[1]}
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    echo quit >&"$server_in" || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

port=""
while read -r -t 60 line <&"${SERVER[0]}"; do
  case "$line" in
    PORT\ *) port="${line#PORT }"; break ;;
  esac
done
if [ -z "$port" ]; then
  echo "the reference server did not start" >&2
  exit 1
fi

"$demo_bin" "127.0.0.1:$port" "$name"
