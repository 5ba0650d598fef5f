#!/usr/bin/env bash
# The channel fan-out benchmark: builds bench/fanout, runs it against our server and then against
# InspIRCd, each on a loopback port picked here, and prints both results and their ratios.
# Our server comes from build/release (make build-run). Everything lives in a temporary folder
# that is removed on exit, together with any server still running.
set -euo pipefail

usage() {
    cat >&2 <<'EOF'
usage: bench/run.sh [--clients N] [--senders S] [--messages M] [--threads T] [--timeout SECONDS]
                    [--only-inspircd]
EOF
    exit 2
}

clients=1900
senders=10
messages=100
threads=4
timeout=30
only_inspircd=0
while [ $# -gt 0 ]; do
    case "$1" in
        --clients) [ $# -ge 2 ] || usage; clients=$2; shift 2 ;;
        --senders) [ $# -ge 2 ] || usage; senders=$2; shift 2 ;;
        --messages) [ $# -ge 2 ] || usage; messages=$2; shift 2 ;;
        --threads) [ $# -ge 2 ] || usage; threads=$2; shift 2 ;;
        --timeout) [ $# -ge 2 ] || usage; timeout=$2; shift 2 ;;
        --only-inspircd) only_inspircd=1; shift ;;
        *) usage ;;
    esac
done

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
release="$root/build/release"
inspircd=$(command -v inspircd || echo /usr/sbin/inspircd)

work=$(mktemp -d "${TMPDIR:-/tmp}/fanout.XXXXXX")
server_pid=""
fanout_pid=""

stop_server() {
    [ -n "$server_pid" ] || return 0
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

cleanup() {
    [ -z "$fanout_pid" ] || kill -TERM "$fanout_pid" 2>/dev/null || true
    stop_server
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "run.sh: $*" >&2
    exit 1
}

# Below the kernel's ephemeral range, so that none of the clients' own ports can take it.
pick_port() {
    local port
    for _ in $(seq 200); do
        port=$((20000 + RANDOM % 12000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    fail "no free loopback port found"
}

wait_for_port() {
    local port=$1 log=$2
    for _ in $(seq 200); do
        kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; fail "the server exited at start"; }
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
        sleep 0.05
    done
    cat "$log" >&2
    fail "the server does not listen on port $port"
}

motd_text="Welcome to the fan-out benchmark."

start_ours() {
    local port=$1 dir="$work/ours"
    mkdir -p "$dir"
    cp "$release/ircd" "$release/libircd_plugin.so" "$dir/"
    printf 'M:bench.server::Bench:%s\n' "$port" >"$dir/ircd.conf"
    printf '%s\n' "$motd_text" >"$dir/ircd.motd"
    (cd "$dir" && IRCD_PLUGIN_REGISTRY="$dir/no-registry" \
        exec ./ircd --plugin "$dir/libircd_plugin.so" >"$dir/server.out" 2>&1) &
    server_pid=$!
    wait_for_port "$port" "$dir/server.out"
}

start_inspircd() {
    local port=$1 dir="$work/inspircd"
    mkdir -p "$dir"
    sed -e "s|@PORT@|$port|g" -e "s|@DIR@|$dir|g" "$here/inspircd.conf.in" >"$dir/inspircd.conf"
    printf '%s\n' "$motd_text" >"$dir/bench.motd"
    local as_root=()
    [ "$(id -u)" -eq 0 ] && as_root=(--runasroot)
    "$inspircd" "${as_root[@]}" --nofork --config "$dir/inspircd.conf" >"$dir/server.out" 2>&1 &
    server_pid=$!
    wait_for_port "$port" "$dir/server.out"
}

# Runs fanout against the server on the port; its RESULT line goes to the named file. It runs in
# the background so that a signal to this script ends the run at once.
run_fanout() {
    local name=$1 port=$2 log=$3 result=$4 status=0
    echo "== $name =="
    "$work/fanout" --port "$port" --clients "$clients" --senders "$senders" \
        --messages "$messages" --threads "$threads" --timeout "$timeout" >"$work/$name.txt" 2>&1 &
    fanout_pid=$!
    wait "$fanout_pid" || status=$?
    fanout_pid=""
    cat "$work/$name.txt"
    if [ "$status" -ne 0 ]; then
        echo "-- last lines of the server's output --" >&2
        tail -n 20 "$log" >&2 || true
        fail "fanout failed against $name"
    fi
    grep '^RESULT ' "$work/$name.txt" >"$result"
}

# The value of one key=value field of a RESULT line.
field() {
    sed -n "s/.* $2=\([^ ]*\).*/\1/p" "$1"
}

ulimit -n "$(ulimit -Hn)"
g++ -std=c++20 -O2 -Wall -Wextra -pthread -o "$work/fanout" "$here/fanout.cpp"

if [ "$only_inspircd" -eq 0 ]; then
    if [ ! -x "$release/ircd" ] || [ ! -f "$release/libircd_plugin.so" ]; then
        fail "no server build in $release (run make build-run)"
    fi
    port=$(pick_port)
    start_ours "$port"
    run_fanout ours "$port" "$work/ours/server.out" "$work/ours.result"
    stop_server
fi

[ -x "$inspircd" ] || fail "InspIRCd is not installed (apt-get install inspircd)"
port=$(pick_port)
start_inspircd "$port"
run_fanout inspircd "$port" "$work/inspircd/server.out" "$work/inspircd.result"
stop_server

echo "== summary =="
if [ "$only_inspircd" -eq 0 ]; then
    echo "ours      $(sed 's/^RESULT //' "$work/ours.result")"
fi
echo "inspircd  $(sed 's/^RESULT //' "$work/inspircd.result")"
if [ "$only_inspircd" -eq 0 ]; then
    awk -v od="$(field "$work/ours.result" deliveries_per_s)" \
        -v id="$(field "$work/inspircd.result" deliveries_per_s)" \
        -v oj="$(field "$work/ours.result" connect_join_s)" \
        -v ij="$(field "$work/inspircd.result" connect_join_s)" 'BEGIN {
            printf "deliveries/s ratio (ours / InspIRCd): %.2f (goal >= 1.5)\n", od / id
            printf "connect-and-join time ratio (ours / InspIRCd): %.2f (goal <= 1.0)\n", oj / ij
            printf "RATIO deliveries_per_s=%.3f connect_join_s=%.3f\n", od / id, oj / ij
        }'
fi
