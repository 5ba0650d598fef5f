#!/usr/bin/env bash
# Runs every fuzz target of a built fuzz tree for the given number of seconds each, one after the
# other, and fails when any of them finds something.
#
# A target is a fuzz/<name>_fuzz.cpp file. Its seeds are fuzz/corpus/<name>/, its dictionary
# fuzz/<name>.dict, or when it has none of its own fuzz/ircd.dict with the words of its world in
# fuzz/<name>.words added, and fuzz/<name>.options may hold more libFuzzer flags on one line. What a run learns goes to <build>/corpus/<name>/, where the
# next run starts; an input that crashes, leaks or hangs is kept in <build>/findings/<name>/.
set -uo pipefail
build=$(cd "$1" && pwd) || exit 1
seconds=$2
cd "$(dirname "$0")/.."

failed=()
for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    corpus=$build/corpus/$name
    findings=$build/findings/$name
    mkdir -p "$corpus" "$findings"
    dict=fuzz/$name.dict
    if [ ! -f "$dict" ]; then
        dict=$build/$name.dict
        cat fuzz/ircd.dict >"$dict"
        [ -f "fuzz/$name.words" ] && cat "fuzz/$name.words" >>"$dict"
    fi
    options=()
    [ -f "fuzz/$name.options" ] && read -ra options <"fuzz/$name.options"
    echo "== $name: $seconds s, findings go to $findings/"
    if ! "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -dict="$dict" -artifact_prefix="$findings/" "${options[@]}" "$corpus" "fuzz/corpus/$name"; then
        echo "== $name FAILED: its input is in $findings/"
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "== fuzzing found something in: ${failed[*]}"
    exit 1
fi
echo "== every target ran $seconds s without a finding"
