#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when any C++ file of the repository differs from what clang-format makes of it, or
# when a source file does not name its licence (scripts/spdx.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files clean"
bash scripts/spdx.sh
