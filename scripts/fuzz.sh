#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds each (60 unless
# told), one after another, on its committed seeds and on what earlier runs
# found (build-sanitize/fuzz/found/<target>). A target that finds a fault
# stops, writes the input to build-sanitize/fuzz/crash-* and this script
# fails; replay it with build-sanitize/fuzz/<target> <that file>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}

bash scripts/build-sanitized.sh

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=0

for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    found=build-sanitize/fuzz/found/$target
    log=build-sanitize/fuzz/$target.log
    mkdir -p "$found"
    echo "== $target: $seconds s"

    status=0
    (cd build-sanitize/fuzz && "./$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix=./ "../../$found" "../../$seeds") > "$log" 2>&1 || status=$?

    grep -E "stat::number_of_executed_units|stat::new_units_added" "$log" || true

    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        failed=1
    fi
done

exit "$failed"
