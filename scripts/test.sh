#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs every test. Exits non-zero
# when any test fails. GUI tests start their own X server (xvfb-run) each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
