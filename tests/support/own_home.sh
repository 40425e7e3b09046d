#!/bin/sh
# Runs a test with a home of its own: HOME and the XDG folders point into a fresh
# temporary directory, removed afterwards, so that no test run can read or change a
# learner's key, browser profile, cookies or settings.
home=$(mktemp -d "${TMPDIR:-/tmp}/qilan-test-home.XXXXXX") || exit 1
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" "$@"
status=$?
rm -rf "$home"
exit $status
