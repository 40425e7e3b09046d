#!/bin/sh
# Runs a test with a home of its own: HOME and the XDG folders point into a fresh
# temporary directory, removed afterwards, so that no test run can read or change a
# learner's key, browser profile, cookies or settings.
#
# An X server run as root (xvfb-run, or a test's own desktop) writes its compiled
# keyboard map to /var/lib/xkb; where the run may have a mount namespace of its own,
# that folder is an empty one in memory for the test and whatever it starts, so a test
# run writes nothing outside temporary folders.
if [ -z "$QILAN_OWN_HOME_MOUNTS" ] && [ "$(id -u)" = 0 ] && [ -d /var/lib/xkb ] &&
    unshare --mount --propagation private true 2>/dev/null; then
    QILAN_OWN_HOME_MOUNTS=1 exec unshare --mount --propagation private sh "$0" "$@"
fi
if [ "$QILAN_OWN_HOME_MOUNTS" = 1 ]; then
    mount -t tmpfs -o mode=755,size=16m qilan-test-xkb /var/lib/xkb 2>/dev/null || true
fi
unset QILAN_OWN_HOME_MOUNTS
home=$(mktemp -d "${TMPDIR:-/tmp}/qilan-test-home.XXXXXX") || exit 1
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" "$@"
status=$?
rm -rf "$home"
exit $status
