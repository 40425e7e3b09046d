#!/usr/bin/env bash
# Configures and builds everything into build/.
#
# The build is optimised without debug information (Release), which is what CI and the
# tests need and builds and links fastest. For a build to debug or profile:
#   QILAN_BUILD_TYPE=RelWithDebInfo bash scripts/build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${QILAN_BUILD_TYPE:-Release}" >/dev/null
cmake --build build -j"$(nproc)"
