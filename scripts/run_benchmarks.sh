#!/usr/bin/env bash
# Runs every benchmark program of a build and lets each print its figures.
#
#   bash scripts/run_benchmarks.sh [BUILD_DIR]      (default: build)
#
# Builds nothing: `make bench` builds first. Each program runs with its own temporary
# APPDATA and settings folder, so no benchmark touches the user's real data.
set -u

build_dir="${1:-build}"
bench_dir="$build_dir/bench"

if [ ! -d "$bench_dir" ]; then
    echo "run_benchmarks: no $bench_dir; build the project first (make bench)" >&2
    exit 1
fi

shopt -s nullglob
programs=()
for program in "$bench_dir"/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] && programs+=("$program")
done
if [ ${#programs[@]} -eq 0 ]; then
    echo "run_benchmarks: no benchmark programs in $bench_dir" >&2
    exit 1
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

failed=0
for program in "${programs[@]}"; do
    name="$(basename "$program")"
    echo "== $name"
    home="$scratch/$name"
    mkdir -p "$home/appdata" "$home/config"
    if ! APPDATA="$home/appdata" HOME="$home" XDG_CONFIG_HOME="$home/config" "$program"; then
        echo "run_benchmarks: $name failed" >&2
        failed=1
    fi
    echo
done
exit $failed
