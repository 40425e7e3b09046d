#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and runs every test. Exits non-zero
# when any test fails. GUI tests start their own X server (xvfb-run) each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# Most tests wait on timers, pages and their virtual X servers rather than compute (the
# whole run uses about 40% of two cores at four at a time): two tests per core keep the
# machine busy without starving the browser engine's GPU process, which at three per core
# on a loaded machine once failed to paint a page in time. QILAN_TEST_JOBS sets another number.
ctest --test-dir build --output-on-failure -j"${QILAN_TEST_JOBS:-$((2 * $(nproc)))}" "$@"
