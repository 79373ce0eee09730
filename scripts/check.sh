#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the project needs, builds it with warnings as errors and runs the whole test
# suite: the normal build, the formatting check, the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, a tool run under
# valgrind, the Debian packages (built, checked with lintian, installed with dpkg, used and
# removed again) and the Windows build under Wine. Run from anywhere.
#
# VANTOR_CHECK_STAGES selects stages (default: all, in this order):
#   build format test asan tsan valgrind package windows
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
stages=${VANTOR_CHECK_STAGES:-"build format test asan tsan valgrind package windows"}
jobs=$(nproc)
has() { [[ " $stages " == *" $1 "* ]]; }
stage() { printf '\n== %s\n' "$*"; }

bash scripts/setup.sh

if has build || has test; then
    stage "build (warnings are errors)"
    cmake -S . -B build-check -DVANTOR_OCR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build-check -j"$jobs"
fi

if has format; then
    stage "formatting"
    bash scripts/check-format.sh
fi

if has test; then
    stage "tests"
    ctest --test-dir build-check --output-on-failure -j"$jobs"
fi

# Sanitizer builds instrument this project only; Tesseract and Leptonica are Debian's.
sanitizer_build() {
    local dir=$1 sanitize=$2
    cmake -S . -B "$dir" -DVANTOR_OCR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVANTOR_OCR_SANITIZE="$sanitize" -DVANTOR_OCR_INSTALL=OFF \
        -DVANTOR_OCR_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" -j"$jobs"
}

if has asan; then
    stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    sanitizer_build build-asan address,undefined
    # The tool keeps its standard error for its own line: reports go to files instead, and a
    # report anywhere fails the stage.
    rm -rf build-asan/reports && mkdir -p build-asan/reports
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:log_path=$root/build-asan/reports/asan" \
    LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$root/build-asan/reports/ubsan" \
        ctest --test-dir build-asan --output-on-failure -j"$jobs"
    if compgen -G "build-asan/reports/*" >/dev/null; then
        cat build-asan/reports/*
        echo "sanitizer reports above" >&2
        exit 1
    fi
fi

if has tsan; then
    stage "concurrency tests under ThreadSanitizer"
    sanitizer_build build-tsan thread
    TSAN_OPTIONS="halt_on_error=1:suppressions=$root/tests/sanitizers/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L concurrency
fi

if has valgrind; then
    stage "the tool on a real page under valgrind"
    cmake --build build-check -j"$jobs" --target vantor_ocr_tool
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    # Definite leaks and memory errors fail; what Tesseract keeps until exit is not a leak.
    OMP_THREAD_LIMIT=1 valgrind --quiet --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite --show-leak-kinds=definite \
        --log-file="$out/valgrind.log" \
        build-check/bin/vantor-ocr testdata/phototest.tif "$out/words.txt"
    cat "$out/valgrind.log"
    [ -s "$out/words.txt" ]
    echo "valgrind: no errors, no definite leaks"
fi

if has package; then
    stage "Debian packages: build, lintian, dpkg -i, use, dpkg -r"
    bash scripts/check-package.sh
fi

if has windows; then
    stage "the Windows x64 build and its tests under Wine"
    bash scripts/check-windows.sh
fi
