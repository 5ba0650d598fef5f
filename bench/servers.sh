# shellcheck shell=bash
# Sourced by the load scripts: the temporary folder, our server's start and stop, a free port.
# The script sets ours_dir, the build of our server to run.

motd_text="Welcome to the benchmark."

# The temporary folder $work, named after $1; it goes away on exit, with any server or load
# program still running.
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    server_pid=""
    load_pid=""
    trap cleanup EXIT
    trap 'exit 130' INT TERM
}

need_ours() {
    [ -x "$ours_dir/ircd" ] && [ -f "$ours_dir/libircd_plugin.so" ] ||
        fail "no server build in $ours_dir (run make build-run)"
}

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
    [ -z "$load_pid" ] || kill -TERM "$load_pid" 2>/dev/null || true
    stop_server
    rm -rf "$work"
}

fail() {
    echo "${0##*/}: $*" >&2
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

# Waits until the port is in the kernel's table of listening sockets, without connecting.
wait_for_port() {
    local port=$1 log=$2 hex
    hex=$(printf ':%04X' "$port")
    for _ in $(seq 400); do
        kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; fail "the server exited at start"; }
        if awk -v p="$hex" 'substr($2, length($2) - 4) == p && $4 == "0A" { found = 1 }
                END { exit !found }' /proc/net/tcp; then
            return 0
        fi
        sleep 0.05
    done
    cat "$log" >&2
    fail "the server does not listen on port $port"
}

# start_ours PORT [LINES]: LINES go into ircd.conf after the server's own line.
start_ours() {
    local port=$1 extra=${2-} dir="$work/ours"
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$ours_dir/ircd" "$ours_dir/libircd_plugin.so" "$dir/"
    {
        printf 'M:bench.server::Bench:%s\n' "$port"
        [ -z "$extra" ] || printf '%s\n' "$extra"
    } >"$dir/ircd.conf"
    printf '%s\n' "$motd_text" >"$dir/ircd.motd"
    (cd "$dir" && IRCD_PLUGIN_REGISTRY="$dir/no-registry" IRCD_NO_HOST_LOOKUP=1 \
        exec ./ircd --plugin "$dir/libircd_plugin.so" --headless >"$dir/server.out" 2>&1) &
    server_pid=$!
    wait_for_port "$port" "$dir/server.out"
}
