#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Peak memory of the tools with their workers, on large multi-page files of bench/make_pages:
#
#   bash bench/memory.sh
#
#   noise15  15 pages of 3000 x 2250 RGB noise (304 MB): vantor-ocr with the default workers,
#            with VANTOR_OCR_JOBS=1, and vantor-ocr-render ... pdf
#   noise60  60 pages of 640 x 480 RGB noise: vantor-ocr-render ... pdf
#
# Prints, per run, the peak resident set (VmHWM) of the tool, of its largest worker, and the
# sum of the peaks of the tool and every vantor-ocr-worker it started ("all", an upper bound
# of what the run held at once), sampled from /proc every 20 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-bench}

# NO_BUILD=1 measures a build as it is (BUILD=build for the development build).
if [[ -z ${NO_BUILD:-} ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j"${JOBS:-6}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in noise15 noise60; do
    "$build/bench/make_pages" "$kind" "$work/$kind.tif"
done

# The peak resident set of process `$1`, in kB (0 once it is gone).
hwm() {
    local kb
    kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || true)
    echo "${kb:-0}"
}

# run NAME ENV... -- COMMAND...: prints NAME, the tool's peak, the largest worker's, and all.
run() {
    local name=$1; shift
    local env=()
    while [[ $1 != -- ]]; do env+=("$1"); shift; done
    shift
    env "${env[@]}" "$@" >/dev/null &
    local tool=$! top=0
    declare -A peak=()
    while kill -0 "$tool" 2>/dev/null; do
        local now
        now=$(hwm "$tool")
        (( now > ${peak[$tool]:-0} )) && peak[$tool]=$now
        for child in $(cat /proc/"$tool"/task/*/children 2>/dev/null); do
            now=$(hwm "$child")
            (( now > ${peak[$child]:-0} )) && peak[$child]=$now
        done
        sleep 0.02
    done
    wait "$tool" || echo "$name: exit code $?" >&2
    local all=0
    for pid in "${!peak[@]}"; do
        all=$(( all + peak[$pid] ))
        [[ $pid != "$tool" ]] && (( peak[$pid] > top )) && top=${peak[$pid]}
    done
    printf '%-28s tool %6d MB  largest worker %6d MB  all %6d MB  (%d workers)\n' "$name" \
        $(( peak[$tool] / 1024 )) $(( top / 1024 )) $(( all / 1024 )) $(( ${#peak[@]} - 1 ))
}

tool=$build/bin/vantor-ocr
render=$build/bin/vantor-ocr-render
run "noise15 default" -- "$tool" "$work/noise15.tif" "$work/noise15.txt"
run "noise15 VANTOR_OCR_JOBS=1" VANTOR_OCR_JOBS=1 -- "$tool" "$work/noise15.tif" "$work/one.txt"
run "noise15 VANTOR_OCR_JOBS=256" VANTOR_OCR_JOBS=256 -- "$tool" "$work/noise15.tif" \
    "$work/many.txt"
# One worker may not finish 15 noise pages within the tool's 90 s: its peak counts all the same.
cmp "$work/noise15.txt" "$work/many.txt"
run "noise60 render pdf" -- "$render" "$work/noise60.tif" "$work/noise60" pdf
