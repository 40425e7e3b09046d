#!/usr/bin/env bash
# A long three-split-screen course: the program studies one course on the simulated site
# for MINUTES (60 unless told) under a virtual X server, its study window clicking the
# play page every ten seconds, while the anonymous memory of its main process is read
# every 10 s. Fails when that memory grows by more than 20 MiB from the end of a 5-minute
# warm-up to the end of the run, or when the course stops being studied.
#
#   bash scripts/soak-study.sh [MINUTES] [more qilan-bench-study-soak options]
#
# Builds in the benchmark tree (build-bench/, configured as scripts/bench.sh does when it
# is new; QILAN_BENCH_BUILD_DIR picks another tree, which must have -DQILAN_BUILD_BENCH=ON). The run's log and memory samples (CSV) stay in BUILD/soak-study-DATE/.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
shift || true
build=${QILAN_BENCH_BUILD_DIR:-build-bench}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQILAN_BUILD_TESTS=OFF -DQILAN_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target qilan-bench-study-soak qilan-bench-study qilan-college-site -j"$(nproc)" >/dev/null

out="$build/soak-study-$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$out"
echo "study soak: $minutes minutes, log in $out/run.log"
set +e
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/qilan-bench-study-soak" --minutes "$minutes" \
    --samples "$out/memory.csv" "$@" 2>"$out/engine.log" | tee "$out/run.log"
status=${PIPESTATUS[0]}
set -e
exit "$status"
