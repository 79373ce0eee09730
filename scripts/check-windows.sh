#!/usr/bin/env bash
# Cross-builds the Windows x64 library, tool and fake-library tests with MinGW-w64 in
# build-win and runs them under Wine. Installs the cross compiler and Wine when missing.
# Exits with ctest's status. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-win

# The project's packages, and the cross compiler and Wine.
bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine wine64

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
    -DVANTOR_OCR_WERROR=ON -DVANTOR_OCR_BUILD_BENCH=OFF -DVANTOR_OCR_INSTALL=OFF >/dev/null
cmake --build "$build" -j2

# One persistent wineserver for the whole run: without it every test program pays for a
# server start, and runs now and then hang.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wine wineboot -i >/dev/null 2>&1

log=$(mktemp)
set +e
ctest --test-dir "$build" -j2 --output-on-failure 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
echo
echo "== Windows (Wine) test summary"
grep -E '^[0-9]+% tests passed|tests failed out of|Total Test time' "$log" || true
skipped=$(grep -c '\*\*\*Skipped' "$log" || true)
echo "skipped under Windows: $skipped"
rm -f "$log"
exit "$status"
