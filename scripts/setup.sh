#!/usr/bin/env bash
# Installs every Debian package the assistant needs to build, run and test.
# Safe to run again: apt-get skips what is already installed. With --win32, also what
# scripts/test-win32.sh needs to cross-build and run the Windows layers.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qt6-webengine-dev qt6-webengine-dev-tools qt6-qpa-plugins qt6-translations-l10n
    libqt6svg6 libgl1-mesa-dri libegl1 libxkbcommon-x11-0
    libcurl4-openssl-dev libpcre2-dev libsodium-dev libx11-dev libxtst-dev
    libcpp-httplib-dev libssl-dev libgtest-dev googletest
    xvfb xauth x11-utils xdotool openbox trayer fonts-noto-cjk fonts-wqy-microhei
    ffmpeg
    procps
    dpkg-dev file  # cpack -G DEB: its dependencies from dpkg-shlibdeps, its programs found with file
    clang libclang-rt-14-dev
    mold
)
# The Windows layers, cross-built with mingw-w64 and run under Wine: about 1 GiB that only
# scripts/test-win32.sh needs, so only `setup.sh --win32` installs it.
if [ "${1:-}" = "--win32" ]; then
    packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 locales)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
