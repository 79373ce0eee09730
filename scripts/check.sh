#!/usr/bin/env bash
# Installs what the project needs, builds it with warnings as errors, runs the whole test
# suite and checks the formatting. Run from anywhere; builds into build-check/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${VANTOR_CHECK_BUILD_DIR:-build-check}
cmake -S . -B "$build" -DVANTOR_OCR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

echo "== formatting"
bash scripts/check-format.sh

echo "== tests"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
