#!/usr/bin/env bash
# Builds the fuzzers (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a
# bounded time, printing the executions per target. Exits non-zero when a fuzzer finds a crash, a sanitizer report,
# a broken promise or a slow input; the input is kept under <build dir>/runs/artifacts.
# Installs nothing: scripts/setup.sh brings clang and its runtime.
# Usage: scripts/fuzz.sh [seconds per target, default 20] [build dir, default build-fuzz]
# QILAN_FUZZ_CMAKE_ARGS adds options to the fuzz build's first configure (ctest's short run
# passes -DQILAN_FUZZ_DEBUG_INFO=line-tables).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
build="${2:-$root/build-fuzz}"
targets=(text regex_site regex_pattern extractions profile smtp_reply)

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2
    exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    generator=()
    if command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    # shellcheck disable=SC2086 # options, split as words
    cmake -S "$root/fuzz" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ ${QILAN_FUZZ_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || { cat "$build/build.log" >&2; exit 2; }

runs="$build/runs"
mkdir -p "$runs/artifacts"
status=0
printf '%-14s %6s %12s %9s %6s %7s %7s\n' target result executions execs/s cov ft corpus
for target in "${targets[@]}"; do
    corpus="$runs/corpus/$target"
    log="$runs/$target.log"
    mkdir -p "$corpus"
    result=ok
    # A target's dictionary, when it has one: the markers and characters its inputs are made of.
    dict=()
    if [ -f "$root/fuzz/$target.dict" ]; then
        dict=(-dict="$root/fuzz/$target.dict")
    fi
    # New inputs go to the build's own corpus; the seeds under fuzz/corpus are only read.
    if ! "$build/fuzz_$target" "$corpus" "$root/fuzz/corpus/$target" "${dict[@]}" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$runs/artifacts/$target-" >"$log" 2>&1; then
        result=FAILED
        status=1
    fi
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
    cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
    units=$(sed -n 's/.*corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
    printf '%-14s %6s %12s %9s %6s %7s %7s\n' "$target" "$result" "${executions:--}" "${speed:--}" "${cov:--}" \
        "${ft:--}" "${units:--}"
    if [ "$result" = FAILED ]; then
        grep -E 'ERROR|SUMMARY|broken promise|Test unit written|^    #[0-9] ' "$log" | head -n 20 >&2 || true
        echo "fuzz: $target failed; log $log; reproduce with $build/fuzz_$target <artifact>" >&2
    fi
done
exit "$status"
