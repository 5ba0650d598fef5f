#!/usr/bin/env bash
# The send-queue measurements: builds bench/sendq, starts our server (from build/release or
# --ours DIR) with an operator, runs the scenarios against it and prints their figures.
# Everything lives in a temporary folder that is removed on exit, with the server.
set -euo pipefail

usage() {
    cat >&2 <<'USAGE'
usage: bench/sendq.sh [--ours DIR] [--only 1,2,...] [--channels N] [--join-bytes B]
                      [--pipelined-joins] [--never-readers N] [--lists N] [--held-bytes N]
                      [--rehashes N] [--rehash-batch N] [--settle SECONDS]
                      [--slow-rate BYTES_PER_S] [--slow-chunk BYTES] [--kill-rate BYTES_PER_S]
                      [--kill-after SECONDS] [--pipeline-rate BYTES_PER_S] [--timeout SECONDS]
scenarios: 1 setup, 2 fast reader, 3 slow reader, 4 never-readers, 5 reader of many LISTs,
           6 REHASH, 7 killed reader, 8 dropped never-reader, 9 pipeliner (2 to 5 and 7 run
           the setup too)
USAGE
    exit 2
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
ours_dir="$root/build/release"
load_options=()
while [ $# -gt 0 ]; do
    case "$1" in
        --ours) [ $# -ge 2 ] || usage; ours_dir=$(cd "$2" && pwd); shift 2 ;;
        --only | --channels | --join-bytes | --never-readers | --lists | --held-bytes | \
            --rehashes | --rehash-batch | --settle | --slow-rate | --slow-chunk | --kill-rate | \
            --kill-after | --pipeline-rate | --timeout)
            [ $# -ge 2 ] || usage; load_options+=("$1" "$2"); shift 2 ;;
        --pipelined-joins) load_options+=("$1"); shift ;;
        *) usage ;;
    esac
done

# shellcheck source-path=SCRIPTDIR source=servers.sh
. "$here/servers.sh"

need_ours

make_work sendq

g++ -std=c++20 -O2 -Wall -Wextra -pthread -o "$work/sendq" "$here"/sendq/*.cpp

port=$(pick_port)
start_ours "$port" "O:*@127.0.0.1:benchpw:bench:O:"
echo "== sendq against $ours_dir (load $(cut -d' ' -f1-3 /proc/loadavg)) =="
# In the background, so that a signal to this script ends it at once.
"$work/sendq" --port "$port" --server-pid "$server_pid" "${load_options[@]}" &
load_pid=$!
status=0
wait "$load_pid" || status=$?
load_pid=""
if ! kill -0 "$server_pid" 2>/dev/null; then
    tail -n 20 "$work/ours/server.out" >&2 || true
    fail "the server exited during the run"
fi
if [ "$status" -ne 0 ]; then
    echo "-- last lines of the server's output --" >&2
    tail -n 20 "$work/ours/server.out" >&2 || true
    fail "the load program failed"
fi
echo "== done (load $(cut -d' ' -f1-3 /proc/loadavg)) =="
