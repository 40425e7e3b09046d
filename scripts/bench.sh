#!/usr/bin/env bash
# Builds the benchmarks optimised (in build-bench/, so the everyday build keeps its
# type) and runs them all, printing one Markdown table per benchmark: every figure
# beside a baseline measured in the same run, and their ratio.
#
#   QILAN_BENCH_STUDY_SECONDS=10 scripts/bench.sh    # a quick run (footprint over 10 s)
#
# Knobs: QILAN_BENCH_REPS (15), QILAN_BENCH_REGEX_REPS (3), QILAN_BENCH_STARTUP_RUNS (7),
# QILAN_BENCH_STUDY_SECONDS (60), QILAN_BENCH_SETTLE_SECONDS (5), QILAN_BENCH_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QILAN_BENCH_BUILD_DIR:-build-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQILAN_BUILD_TESTS=OFF -DQILAN_BUILD_BENCH=ON >/dev/null
if ! cmake --build "$build" --target qilan-bench-all -j"$(nproc)" >"$build/bench-build.log" 2>&1; then
    tail -n 40 "$build/bench-build.log" >&2
    exit 1
fi

# Runs one benchmark; what it and the browser engine say on stderr is kept in a log
# beside it and shown only when it fails.
run() {
    local log="$build/$(basename "${@: -1}").log"
    if ! "$@" 2>"$log"; then
        cat "$log" >&2
        echo "bench: ${*: -1} failed" >&2
        return 1
    fi
}
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")

echo "# qilan-study benchmarks: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m)"
run "$build/qilan-bench-extraction"
run "${xvfb[@]}" "$build/qilan-bench-startup"
run "${xvfb[@]}" "$build/qilan-bench-poll"
run "${xvfb[@]}" "$build/qilan-bench-footprint"
