#!/usr/bin/env bash
# Sets up, builds and runs the assistant against the simulated college site on
# loopback (learner 20260001, already selected courses, notice and announcement).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

portfile=$(mktemp)
build/qilan-college-site --port 0 --demo >"$portfile" &
site_pid=$!
trap 'kill $site_pid 2>/dev/null || true; rm -f "$portfile"' EXIT
for _ in $(seq 1 100); do
    grep -q '^listening on' "$portfile" && break
    sleep 0.1
done
port=$(sed -n 's/^listening on \([0-9]*\).*/\1/p' "$portfile")
[ -n "$port" ] || { echo "the simulated site did not start" >&2; exit 1; }
base="http://127.0.0.1:$port"
echo "simulated college site at $base"

cat >build/settings.ini <<INI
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

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display: running under a virtual X server" >&2
    exec xvfb-run -a -s "-screen 0 1280x1024x24" build/qilan-study
fi
build/qilan-study
