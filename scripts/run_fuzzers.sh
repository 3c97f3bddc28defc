#!/bin/bash
# Fuzzes the code that reads what comes from outside: builds the fuzz targets with clang,
# libFuzzer and the address and undefined-behaviour sanitizers in a folder of their own,
# then runs each for a bounded time, starting from the corpus kept in fuzz/corpus.
#   scripts/run_fuzzers.sh [BUILD_DIR] [SECONDS_PER_TARGET]
# New inputs libFuzzer finds go to BUILD_DIR/corpus/<target>, not into the repository;
# copy the ones worth keeping into fuzz/corpus/<target>. A crash stops the run with the
# failing input saved in BUILD_DIR as crash-<hash>.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-fuzz}"
seconds="${2:-60}"

bash "$root/scripts/install_deps.sh" --fuzz

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_FUZZ=ON >/dev/null
fi
targets=(version manifest signature csv xlsx placeholders i_pattern)
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}"

for name in "${targets[@]}"; do
    work="$build/corpus/$name"
    mkdir -p "$work"
    echo "== fuzz_$name for ${seconds}s"
    (cd "$build" && QT_QPA_PLATFORM=offscreen "./fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
        -print_final_stats=1 "$work" "$root/fuzz/corpus/$name" 2>&1 | grep -E "^(#|==|Done|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY" | tail -n 8)
done
