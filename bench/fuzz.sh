#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets (clang, the whole library instrumented, build folder
# build-fuzz) and runs each for a bounded time over its corpus, one after the other.
#
#   bash bench/fuzz.sh [seconds per target] [target...]     (default 60 s, all targets)
#
# Prints the executions and peak memory of each run. Inputs that libFuzzer finds new coverage
# with are kept in build-fuzz/corpus/<input>/ for the next run; fuzz/corpus/<input>/ holds the
# seeds and is only read, as is build-fuzz/seeds/<input>/, which fuzz_seeds writes for the
# worker targets in this build's protocol. Every crash, sanitizer report, leak, time-out or
# allocation past the limits below is saved under build-fuzz/artifacts/ and makes the script
# exit with 1 once all targets have run; reproduce one with `build-fuzz/fuzz/<target> <artifact>`.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
build=build-fuzz
root=$PWD  # fuzz_paths works in a folder of its own: every path given to a target is absolute

declare -A corpus=(
    [fuzz_encoded_image]=encoded
    [fuzz_load_pixels]=pixels
    [fuzz_paths]=paths
    [fuzz_utf8]=utf8
    [fuzz_image_header]=header
    [fuzz_worker_protocol]=protocol
    [fuzz_json]=json
    [fuzz_pdf_pages]=pdf
    [fuzz_worker_replies]=replies
    [fuzz_worker_requests]=requests
    [fuzz_tool_arguments]=arguments
)
targets=("$@")
((${#targets[@]})) || targets=(fuzz_encoded_image fuzz_load_pixels fuzz_paths fuzz_utf8 fuzz_image_header
    fuzz_worker_protocol fuzz_json fuzz_pdf_pages fuzz_worker_replies fuzz_worker_requests
    fuzz_tool_arguments)
for target in "${targets[@]}"; do
    [ -n "${corpus[$target]:-}" ] || { echo "unknown fuzz target: $target" >&2; exit 2; }
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
if ! command -v clang++ >/dev/null || ! installed clang || ! installed libclang-rt-14-dev; then
    bash scripts/setup.sh
fi

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOR_OCR_FUZZ=ON -DVANTOR_OCR_BUILD_TESTS=OFF -DVANTOR_OCR_BUILD_BENCH=OFF \
    -DVANTOR_OCR_BUILD_TOOL=ON -DVANTOR_OCR_INSTALL=OFF >/dev/null
cmake --build "$build" -j2 --target fuzz_targets >/dev/null

mkdir -p "$build/artifacts" "$build/logs"
"$build/fuzz/fuzz_seeds" "$root/$build/seeds"
failed=()
printf '%-20s %12s %10s %8s  %s\n' target executions 'peak MB' seconds result
for target in "${targets[@]}"; do
    input=${corpus[$target]}
    mkdir -p "$build/corpus/$input"
    options=(
        -max_total_time="$seconds" -print_final_stats=1
        # The engine refuses images whose raster would take 2^31 bytes or more: an input that
        # makes anything allocate that much at once, or grow the process past it, is reported
        # instead of being allowed to take the machine.
        -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=30
        -artifact_prefix="$root/$build/artifacts/$target-"
    )
    # Leptonica reports every undecodable input on standard error.
    [ "$target" = fuzz_encoded_image ] && options+=(-close_fd_mask=2)
    # Past libFuzzer's 4 KiB default, so that TIFF files of long directory chains come up.
    [ "$target" = fuzz_image_header ] && options+=(-max_len=65536)
    folders=("$root/$build/corpus/$input")
    for seeds in "$root/fuzz/corpus/$input" "$root/$build/seeds/$input"; do
        if [ -d "$seeds" ]; then folders+=("$seeds"); fi
    done
    log=$build/logs/$target.log
    start=$SECONDS
    status=0
    "$build/fuzz/$target" "${options[@]}" "${folders[@]}" >"$log" 2>&1 || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
    result=ok
    if ((status != 0)); then
        result="FAILED (exit $status, log $log)"
        failed+=("$target")
    fi
    printf '%-20s %12s %10s %8s  %s\n' "$target" "${executions:-?}" "${peak:-?}" \
        "$((SECONDS - start))" "$result"
done

if ((${#failed[@]})); then
    for target in "${failed[@]}"; do
        echo
        echo "==== $target: end of $build/logs/$target.log"
        tail -n 40 "$build/logs/$target.log"
    done
    echo
    echo "Findings saved under $build/artifacts/" >&2
    exit 1
fi
