#!/usr/bin/env bash
# The benchmark: builds bench/fanout, then runs it against our server, against InspIRCd and as
# the bare floor, alternating, --runs times each, and prints every figure with its minimum,
# median and maximum, the ratios of the medians and the goals. Our server comes from
# build/release (make build-run) or --ours DIR. Everything lives in a temporary folder that is
# removed on exit, together with any server still running.
set -euo pipefail

usage() {
    cat >&2 <<'EOF'
usage: bench/run.sh [--runs N] [--ours DIR] [--servers "ours inspircd floor"]
                    [--clients N] [--small N] [--senders S]
                    [--messages M] [--warm W] [--singles K] [--small-singles K]
                    [--stop-users N] [--threads T] [--timeout SECONDS]
EOF
    exit 2
}

runs=3
servers="ours inspircd floor"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
ours_dir="$root/build/release"
load_options=()
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
        --ours) [ $# -ge 2 ] || usage; ours_dir=$(cd "$2" && pwd); shift 2 ;;
        --servers) [ $# -ge 2 ] || usage; servers=$2; shift 2 ;;
        --clients | --small | --senders | --messages | --warm | --singles | --small-singles | \
            --stop-users | --threads | --timeout)
            [ $# -ge 2 ] || usage; load_options+=("$1" "$2"); shift 2 ;;
        *) usage ;;
    esac
done

# shellcheck source-path=SCRIPTDIR source=servers.sh
. "$here/servers.sh"

inspircd=$(command -v inspircd || echo /usr/sbin/inspircd)
need_ours
[ -x "$inspircd" ] || fail "InspIRCd is not installed"

make_work bench

start_inspircd() {
    local port=$1 dir="$work/inspircd"
    rm -rf "$dir" && mkdir -p "$dir"
    sed -e "s|@PORT@|$port|g" -e "s|@DIR@|$dir|g" "$here/inspircd.conf.in" >"$dir/inspircd.conf"
    printf '%s\n' "$motd_text" >"$dir/bench.motd"
    local as_root=()
    [ "$(id -u)" -eq 0 ] && as_root=(--runasroot)
    "$inspircd" "${as_root[@]}" --nofork --config "$dir/inspircd.conf" >"$dir/server.out" 2>&1 &
    server_pid=$!
    wait_for_port "$port" "$dir/server.out"
}

# Runs the load program in the background, so that a signal to this script ends it at once;
# its RESULT line goes to the named file.
run_load() {
    local name=$1 result=$2 log=$3 status=0
    shift 3
    "$work/fanout" "$@" "${load_options[@]}" >"$work/$name.txt" 2>&1 &
    load_pid=$!
    wait "$load_pid" || status=$?
    load_pid=""
    sed 's/^/    /' "$work/$name.txt"
    if [ "$status" -ne 0 ]; then
        if [ -n "$log" ]; then
            echo "-- last lines of the server's output --" >&2
            tail -n 20 "$log" >&2 || true
        fi
        fail "the load failed against $name"
    fi
    grep '^RESULT ' "$work/$name.txt" | sed 's/^RESULT //' >"$result"
}

run_server() {
    local name=$1 run=$2 port
    port=$(pick_port)
    "start_$name" "$port"
    # The idle figure is taken once the start's own work is done.
    sleep 0.5
    echo "== $name, run $run (load $(cut -d' ' -f1-3 /proc/loadavg)) =="
    run_load "$name" "$work/$name.$run" "$work/$name/server.out" \
        --port "$port" --server-pid "$server_pid"
    # The load program stops the server with SIGTERM; this collects it.
    stop_server
}

ulimit -n "$(ulimit -Hn)"
g++ -std=c++20 -O2 -Wall -Wextra -pthread -o "$work/fanout" "$here"/fanout/*.cpp

for run in $(seq "$runs"); do
    for name in $servers; do
        case "$name" in
            ours | inspircd) run_server "$name" "$run" ;;
            floor)
                echo "== floor, run $run (load $(cut -d' ' -f1-3 /proc/loadavg)) =="
                run_load floor "$work/floor.$run" "" --floor
                ;;
            *) usage ;;
        esac
    done
done

echo "== summary: min / median / max of $runs runs each; ratios of the medians =="
awk -v runs="$runs" -v dir="$work" '
function read_results(name,   i, file, line, n, k, kv) {
    for (i = 1; i <= runs; ++i) {
        file = dir "/" name "." i
        if ((getline line < file) <= 0) continue
        close(file)
        n = split(line, kv, " ")
        for (k = 1; k <= n; ++k) {
            split(kv[k], pair, "=")
            values[name, pair[1], ++count[name, pair[1]]] = pair[2]
        }
    }
}
function sorted(name, key, out,   n, i, j, t) {
    n = count[name, key]
    for (i = 1; i <= n; ++i) out[i] = values[name, key, i] + 0
    for (i = 2; i <= n; ++i)
        for (j = i; j > 1 && out[j - 1] > out[j]; --j) { t = out[j]; out[j] = out[j - 1]; out[j - 1] = t }
    return n
}
function median(name, key,   v, n) {
    n = sorted(name, key, v)
    return n == 0 ? "" : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
}
function number(v) {
    if (v == "") return "-"
    if (v >= 1e6 || v <= -1e6) return sprintf("%.2fM", v / 1e6)
    if (v == int(v)) return sprintf("%d", v)
    return sprintf("%.3g", v)
}
function spread(name, key,   v, n) {
    n = sorted(name, key, v)
    if (n == 0) return "-"
    return number(v[1]) " / " number(median(name, key)) " / " number(v[n])
}
function maximum(name, key,   v, n) {
    n = sorted(name, key, v)
    return n == 0 ? "" : v[n]
}
function ratio(a, b) {
    return (a == "" || b == "" || b == 0) ? "-" : sprintf("%.2f", a / b)
}
function row(key, label,   o, i, f) {
    o = median("ours", key); i = median("inspircd", key); f = median("floor", key)
    printf "%-44s %-30s %-30s %-26s %9s %9s\n", label, spread("ours", key), spread("inspircd", key),
        spread("floor", key), ratio(o, i), ratio(o, f)
}
function goal(text, ok) {
    printf "  %-4s %s\n", ok ? "met" : "MISS", text
}
BEGIN {
    read_results("ours"); read_results("inspircd"); read_results("floor")
    printf "%-44s %-30s %-30s %-26s %9s %9s\n", "figure", "ours", "InspIRCd", "floor",
        "ours/Insp", "ours/floor"
    row("burst_dps", "burst deliveries/s, first burst")
    row("warm_dps", "burst deliveries/s, warm bursts")
    row("burst_cpu_us", "CPU us per delivery, first burst")
    row("warm_cpu_us", "CPU us per delivery, warm bursts")
    row("big_cpu_us", "CPU us per delivery, single msgs, big")
    row("small_cpu_us", "CPU us per delivery, single msgs, small")
    row("big_p50_ms", "latency p50 ms, big channel")
    row("big_p99_ms", "latency p99 ms, big channel")
    row("big_max_ms", "latency max ms, big channel")
    row("big_over40", "messages over 40 ms, big channel")
    row("small_p50_ms", "latency p50 ms, small channel")
    row("small_p99_ms", "latency p99 ms, small channel")
    row("small_max_ms", "latency max ms, small channel")
    row("small_over40", "messages over 40 ms, small channel")
    row("idle_rss_kb", "VmRSS kB, idle")
    row("clients_rss_kb", "VmRSS kB, idle registered clients")
    row("per_client_b", "bytes per idle registered client")
    row("pre_burst_rss_kb", "VmRSS kB, members joined, before bursts")
    row("after_burst_rss_kb", "VmRSS kB, right after the first burst")
    row("burst_peak_rss_kb", "VmHWM kB, over the first burst")
    row("drained_rss_kb", "VmRSS kB, 1 s after the last delivery")
    row("drained_growth_kb", "drained minus before bursts, kB")
    row("register_s", "wall s to register the clients")
    row("register_cpu_s", "server CPU s to register the clients")
    row("join_s", "wall s for every member to join")
    row("stop_rss_kb", "VmRSS kB, users in one channel, at stop")
    row("stop_growth_kb", "peak RSS growth kB during the stop")
    row("stop_s", "wall s until the stopped server is gone")

    print ""
    print "goals (on the medians):"
    goal("burst deliveries/s >= 4x InspIRCd (" ratio(median("ours", "burst_dps"), median("inspircd", "burst_dps")) "x first, " ratio(median("ours", "warm_dps"), median("inspircd", "warm_dps")) "x warm)", median("ours", "burst_dps") >= 4 * median("inspircd", "burst_dps") && median("ours", "warm_dps") >= 4 * median("inspircd", "warm_dps"))
    goal("warm burst deliveries/s >= 15M (" number(median("ours", "warm_dps")) ")", median("ours", "warm_dps") >= 15e6)
    goal("CPU per single-message delivery <= 0.75x InspIRCd (" ratio(median("ours", "big_cpu_us"), median("inspircd", "big_cpu_us")) "x)", median("ours", "big_cpu_us") <= 0.75 * median("inspircd", "big_cpu_us"))
    goal("CPU per single-message delivery <= 1.15x the floor (" ratio(median("ours", "big_cpu_us"), median("floor", "big_cpu_us")) "x)", median("ours", "big_cpu_us") <= 1.15 * median("floor", "big_cpu_us"))
    goal("p99 latency no worse than InspIRCd (big " ratio(median("ours", "big_p99_ms"), median("inspircd", "big_p99_ms")) "x, small " ratio(median("ours", "small_p99_ms"), median("inspircd", "small_p99_ms")) "x)", median("ours", "big_p99_ms") <= median("inspircd", "big_p99_ms") && median("ours", "small_p99_ms") <= median("inspircd", "small_p99_ms"))
    goal("no small-channel message over 40 ms in any run", count["ours", "small_over40"] > 0 && maximum("ours", "small_over40") == 0)
    goal("RSS idle <= InspIRCd (" ratio(median("ours", "idle_rss_kb"), median("inspircd", "idle_rss_kb")) "x)", median("ours", "idle_rss_kb") <= median("inspircd", "idle_rss_kb"))
    goal("per idle client <= 1.5 KB (" number(median("ours", "per_client_b")) " B)", median("ours", "per_client_b") <= 1536)
    goal("RSS after a burst <= half of InspIRCd (" ratio(median("ours", "after_burst_rss_kb"), median("inspircd", "after_burst_rss_kb")) "x)", median("ours", "after_burst_rss_kb") <= 0.5 * median("inspircd", "after_burst_rss_kb"))
    goal("drained RSS within 10 MB of before the bursts (" number(median("ours", "drained_growth_kb")) " kB)", median("ours", "drained_growth_kb") <= 10240)
    goal("registration CPU <= InspIRCd (" ratio(median("ours", "register_cpu_s"), median("inspircd", "register_cpu_s")) "x)", median("ours", "register_cpu_s") <= median("inspircd", "register_cpu_s"))
    goal("stop without a 100 MB spike (" number(median("ours", "stop_growth_kb")) " kB)", median("ours", "stop_growth_kb") < 102400)
}'
