#!/usr/bin/env bash
# The unattended study day, long: the real program studies rounds of twenty courses on
# the simulated site for MINUTES (35 unless told) under a virtual X server, while the
# site goes down, answers 500, hangs, drops connections mid-page, slows down and lets
# the session expire. Prints the summary: courses finished, faults injected and
# survived, the memory slopes of the process and of the engine's helpers, wall time.
#
#   bash scripts/soak.sh [MINUTES] [more test_soak options, e.g. --poll-ms 5000]
#
# The run fails when a course is left unfinished, a fault is not got over, the GUI thread
# leaves a ping unanswered for 30 s, or memory keeps growing after the warm-up: process
# RSS by more than 1024 KiB/min, the tree's PSS (noisy: the engine's page processes come
# and go with each course) by more than four times that.
#
# QILAN_SOAK_BUILD_DIR picks the build tree (build/ unless set). The run's log, summary
# and memory samples (CSV) stay in BUILD/soak-DATE/.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-35}
shift || true
build=${QILAN_SOAK_BUILD_DIR:-build}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QILAN_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$build" --target test_soak qilan-college-site -j"$(nproc)" >/dev/null

out="$build/soak-$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$out"
options=(--minutes "$minutes" --courses 20 --poll-ms 4000 --course-seconds 6 --fault-every 2
    --sample-seconds 10 --warmup-minutes 5 --max-slope-kib-per-min 1024
    --summary "$out/summary.txt" --samples "$out/memory.csv" "$@")
echo "soak: $minutes minutes, log in $out/run.log"
echo "command: test_soak ${options[*]}"

started=$(date +%s)
set +e
QILAN_BUILD_DIR="$PWD/$build" QILAN_SITE_BINARY="$PWD/$build/qilan-college-site" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/test_soak" "${options[@]}" >"$out/run.log" 2>&1
status=$?
set -e
ended=$(date +%s)

echo
if [ -s "$out/summary.txt" ]; then
    cat "$out/summary.txt"
else
    echo "soak: FAIL: no summary (exit status $status); the end of the log:"
    tail -n 20 "$out/run.log"
fi
echo "  script wall time   $(((ended - started) / 60))m $(((ended - started) % 60))s, exit status $status"
exit "$status"
