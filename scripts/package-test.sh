#!/usr/bin/env bash
# Builds the Debian package from build/, installs it, checks the installed program against
# the simulated college site, and removes it again. Needs root or sudo (CI runs it as root
# after scripts/test.sh). It removes the qilan-study package at the end, also one that was
# installed before.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if ! sudo -n true 2>/dev/null; then
        echo "package test skipped: installing a package needs root or sudo without a password" >&2
        exit 0
    fi
    SUDO="sudo -n"
fi
export DEBIAN_FRONTEND=noninteractive

[ -x "$build/qilan-study" ] && [ -x "$build/qilan-college-site" ] || bash scripts/build.sh
# The man page and every other installed file are up to date before cpack copies them.
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
site_pid=""
installed=""
clean_up() {
    if [ -n "$site_pid" ]; then
        kill "$site_pid" 2>/dev/null || true
        wait "$site_pid" 2>/dev/null || true
    fi
    if [ -n "$installed" ]; then
        $SUDO apt-get remove -y -qq qilan-study >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap clean_up EXIT
fail() {
    echo "package test FAILED: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$work/cpack/qilan-study_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/cpack")"
echo "built $(basename "$deb")"
cp "$deb" "$build/"

# Only the program's runtime files, with the libraries it links named as dependencies.
expected="./usr/bin/qilan-study
./usr/share/applications/qilan-study.desktop
./usr/share/doc/qilan-study/copyright
./usr/share/icons/hicolor/256x256/apps/qilan-study.png
./usr/share/man/man1/qilan-study.1.gz"
contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$contents" = "$expected" ] || fail "package contents differ:
$contents"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6webenginewidgets6 libqt6widgets6 libcurl4 libsodium23 libpcre2-8-0; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# apt-get rather than dpkg -i: it installs what the package depends on, as on a clean machine.
installed=yes
$SUDO apt-get install -y -qq --reinstall "$(realpath "$deb")" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install"; }
[ -x /usr/bin/qilan-study ] || fail "/usr/bin/qilan-study is not installed"
[ "$(/usr/bin/qilan-study --version)" = "qilan-study $version" ] || fail "--version: $(/usr/bin/qilan-study --version)"

# The demo learner, already logged in on the site, so that the probe has values to read.
echo '{"learner": {"loggedIn": true}}' >"$work/logged-in.json"
"$build/qilan-college-site" --port 0 --demo --scenario "$work/logged-in.json" >"$work/site.out" &
site_pid=$!
for _ in $(seq 1 100); do
    grep -q '^listening on' "$work/site.out" && break
    sleep 0.1
done
port=$(sed -n 's/^listening on \([0-9]*\).*/\1/p' "$work/site.out")
[ -n "$port" ] || fail "the simulated site did not start"
base="http://127.0.0.1:$port"
printf '[deployment]\nsiteBaseUrl=%s\n' "$base" >"$work/settings.ini"

# The probe needs no display: run it with none, and with a home of its own.
mkdir "$work/home"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
    /usr/bin/qilan-study --probe-site 20260001 --settings "$work/settings.ini" >"$work/probe.out" 2>"$work/probe.err" ||
    status=$?
[ "$status" = 0 ] || { cat "$work/probe.err" >&2; fail "the probe ended with $status"; }
for line in "loggedIn: true" "learnerName: 张三" "credit: 12.5" "courseName: 公务员职业道德与行为规范" \
    "courseId: 1001" "playPage: $base/play/play.aspx?course_id=1001"; do
    grep -qxF "$line" "$work/probe.out" || fail "the probe did not print \"$line\"; it printed:
$(cat "$work/probe.out")"
done
echo "the installed program read the simulated site"

$SUDO apt-get remove -y -qq qilan-study >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get remove"; }
installed=""
[ ! -e /usr/bin/qilan-study ] || fail "/usr/bin/qilan-study is still there after apt-get remove"
! dpkg-query -W -f='${Status}' qilan-study 2>/dev/null | grep -q 'install ok installed' || fail "qilan-study still installed"
echo "package test passed: built, installed, probed the site, removed"
