#!/usr/bin/env bash
# Sets up, builds and runs the assistant against the simulated college site on
# loopback (learner 20260001, already selected courses, notice and announcement).
#
# Everything the script starts (the site, the virtual X server, the program and its
# browser engine) ends with the program, however the program or the script ends.
#
# For tests: QILAN_RUN_SKIP_BUILD=1 uses the built tree as it is (no packages, no build),
# QILAN_RUN_BUILD_DIR picks the build folder (default build) and QILAN_RUN_SETTINGS the
# settings file written for the run (default settings.ini in the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QILAN_RUN_BUILD_DIR:-build}
settings=${QILAN_RUN_SETTINGS:-$build_dir/settings.ini}
if [ "${QILAN_RUN_SKIP_BUILD:-0}" != 1 ]; then
    bash scripts/setup.sh
    bash scripts/build.sh
fi

portfile=$(mktemp)
site_pid=""
program_pid=""

# Ends the program's process group (xvfb-run, Xvfb, the program, the engine's processes)
# and the site, and waits until they are gone. The program is asked first, so that
# xvfb-run, still alive, stops its X server and removes its files itself.
group_alive() { kill -0 -- "-$1" 2>/dev/null; }
stop_group() {
    local group=$1
    pkill -TERM -g "$group" -x qilan-study 2>/dev/null || true
    for signal in TERM KILL; do
        for _ in $(seq 1 50); do
            group_alive "$group" || return 0
            sleep 0.1
        done
        kill -"$signal" -- "-$group" 2>/dev/null || true
    done
}
clean_up() {
    trap - EXIT INT TERM
    if [ -n "$program_pid" ]; then
        stop_group "$program_pid"
    fi
    if [ -n "$site_pid" ]; then
        kill "$site_pid" 2>/dev/null || true
        wait "$site_pid" 2>/dev/null || true
    fi
    rm -f "$portfile"
}
trap clean_up EXIT
trap 'clean_up; exit 130' INT
trap 'clean_up; exit 143' TERM

"$build_dir/qilan-college-site" --port 0 --demo >"$portfile" &
site_pid=$!
for _ in $(seq 1 100); do
    grep -q '^listening on' "$portfile" && break
    sleep 0.1
done
port=$(sed -n 's/^listening on \([0-9]*\).*/\1/p' "$portfile")
[ -n "$port" ] || { echo "the simulated site did not start" >&2; exit 1; }
base="http://127.0.0.1:$port"
echo "simulated college site at $base"

cat >"$settings" <<INI
[deployment]
siteBaseUrl=$base
noticePageUrl=$base/notice.html
announcementPageUrl=$base/announcement.html
smtpServer=127.0.0.1
smtpUser=
smtpPassword=
submitMailTo=publisher@example.invalid
submitMailFrom=assistant@example.invalid
INI

program=("$build_dir/qilan-study" --settings "$settings")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display: running under a virtual X server" >&2
    program=(xvfb-run -a -s "-screen 0 1280x1024x24" "${program[@]}")
fi
# The program gets a process group of its own (job control on for this one start), which
# clean_up ends as one. It runs in the background while the script waits for it: a script
# waiting on a foreground command would run its traps only after that command ended.
set -m
"${program[@]}" &
program_pid=$!
set +m
status=0
wait "$program_pid" || status=$?
exit "$status"
