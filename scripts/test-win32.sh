#!/usr/bin/env bash
# Cross-builds the Windows layers of src/host/win32 and their tests with mingw-w64 and
# runs them under Wine on a virtual X server (the tests open windows and dialogs).
# Exits non-zero when the build or any test fails. The Qt-facing Windows backends
# that wrap these layers need Qt for Windows and are not built here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --win32

build=build-win32
cmake -S tests/host/win32 -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build "$build" -j"$(nproc)"

# The Qt-facing backends that wrap the layers need Qt for Windows to be built; a syntax
# check of them with the Windows compiler against Debian's Qt headers is what can be
# had here: it catches a wrapper that no longer matches its layer, nothing more.
qt=/usr/include/x86_64-linux-gnu/qt6
for wrapper in src/host/*_win.cpp src/host/ui/*_win.cpp; do
    x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Wno-missing-field-initializers \
        -DUNICODE -Isrc -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" "$wrapper"
done

# Debian 12's Wine runs 64-bit programs with wine64; the plain "wine" wants the 32-bit part.
winedir=/usr/lib/wine

# Everything Wine and the tests write stays in one temporary folder: the Wine prefix
# (its C: drive and registry), the tests' own files, and the Chinese locale.
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    "$winedir/wineserver" -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# The learners' Windows is Chinese: the ANSI calls take GBK only under code page 936,
# which Wine takes from the locale. A locale of our own, so the machine's stays as it is.
mkdir -p "$scratch/locale"
localedef -i zh_CN -f UTF-8 "$scratch/locale/zh_CN.UTF-8" || [ -f "$scratch/locale/zh_CN.UTF-8/LC_CTYPE" ]

cd "$build"
LOCPATH="$scratch/locale" LC_ALL=zh_CN.UTF-8 timeout 600 xvfb-run -a "$winedir/wine64" qilan_win32_test.exe "$@"
