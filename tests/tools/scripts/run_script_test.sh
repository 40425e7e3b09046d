#!/usr/bin/env bash
# scripts/run.sh leaves nothing running once the program has ended, whether the program
# was killed or the script was told to stop (SIGTERM, SIGINT). Each run uses the built
# tree as it is, with no display (so the program runs under xvfb-run), in a session of
# its own: whatever of that session is left after the script has ended is a leak.
#   run_script_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/qilan-run-test.XXXXXX") || exit 1
session=""
leftovers() { ps -o pid= -s "$1" 2>/dev/null | tr -d ' '; }
finish() {
    # Whatever a failed check left behind, by the ids of this test's own session.
    if [ -n "$session" ]; then
        for pid in $(leftovers "$session"); do kill -KILL "$pid" 2>/dev/null; done
    fi
    rm -rf "$work"
}
trap finish EXIT

unset DISPLAY WAYLAND_DISPLAY
export QILAN_RUN_SKIP_BUILD=1 QILAN_RUN_BUILD_DIR=$build_dir QILAN_RUN_SETTINGS=$work/settings.ini
# The developer's own settings beside the program must come out of the test unchanged.
beside="$build_dir/settings.ini"
before=$(cksum "$beside" 2>/dev/null || echo none)

failures=0
fail() {
    echo "FAIL ($how): $*" >&2
    failures=$((failures + 1))
}

wait_for() { # SECONDS COMMAND...: until the command succeeds
    local tenths=$(($1 * 10))
    shift
    for _ in $(seq 1 "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
engine_up() { pgrep -s "$session" QtWebEngine >/dev/null; }
session_empty() { [ -z "$(leftovers "$session")" ]; }
script_ended() { ! kill -0 "$script_pid" 2>/dev/null; }

# how to end the run : the script's expected exit status
cases="kill-program:137 term-script:143 int-script:130"
for entry in $cases; do
    how=${entry%%:*}
    failures_before=$failures
    expected=${entry##*:}
    mkdir -p "$work/tmp"
    log="$work/$how.log"
    rm -f "$work/settings.ini"
    # setsid makes the script the leader of a new session (a child of this shell is no
    # group leader, so setsid need not fork); env undoes the SIGINT that a background
    # command of a shell without job control would otherwise ignore.
    TMPDIR="$work/tmp" setsid env --default-signal=INT bash "$source_dir/scripts/run.sh" >"$log" 2>&1 &
    script_pid=$!
    session=$script_pid
    if ! wait_for 90 engine_up; then
        fail "the program's browser engine did not start"
        cat "$log" >&2
    fi
    pgrep -s "$session" -x Xvfb >/dev/null || fail "the program did not run under a virtual X server"
    grep -q "^siteBaseUrl=http://127.0.0.1:[0-9]" "$work/settings.ini" 2>/dev/null ||
        fail "the settings were not written to QILAN_RUN_SETTINGS"

    case $how in
    kill-program) pkill -KILL -s "$session" -x qilan-study ;;
    term-script) kill -TERM "$script_pid" ;;
    int-script) kill -INT "$script_pid" ;;
    esac

    if ! wait_for 30 script_ended; then
        fail "the script did not end"
        kill -KILL "$script_pid"
    fi
    wait "$script_pid"
    status=$?
    [ "$status" = "$expected" ] || fail "the script ended with $status, expected $expected"
    # Processes that ended a moment ago may still be waiting for their parent to collect them.
    if ! wait_for 3 session_empty; then
        fail "processes left running:"
        ps -o pid,pgid,stat,args -s "$session" >&2
    fi
    # xvfb-run's authority folder and the script's port file, both in TMPDIR.
    left=$(find "$work/tmp" -mindepth 1 -maxdepth 1 \( -name 'xvfb-run.*' -o -name 'tmp.*' \))
    [ -z "$left" ] || fail "temporary files left: $left"
    for pid in $(leftovers "$session"); do kill -KILL "$pid" 2>/dev/null; done
    session=""
    rm -rf "$work/tmp"
    [ "$failures" != "$failures_before" ] || echo "$how: ended with $status, nothing left running"
done

after=$(cksum "$beside" 2>/dev/null || echo none)
[ "$before" = "$after" ] || { how=all; fail "$beside was changed"; }
[ "$failures" = 0 ] || exit 1
echo "run.sh: every way of ending left nothing behind"
