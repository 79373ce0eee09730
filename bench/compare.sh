#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Whole-process figures: vantor-ocr against the tesseract command on the same pages and
# settings (deu+eng, LSTM, psm 3, 300 dpi), in alternating runs on this machine.
#
#   bash bench/compare.sh [runs]        (default 5 runs per command and page)
#
# Prints, per page, the median wall time and peak memory of
#   tesseract       as users run it (OpenMP's default team)
#   tesseract/1     with OMP_THREAD_LIMIT=1
#   vantor-ocr      the tool as shipped
# the ratios of the tool against both, and whether the tool's words equal the command's tsv
# words. The pages: the two test pages, an 8 x 8 blank, and the multi-page files of
# bench/make_pages (scans10, rgb30, white1000, blank6000), which the tool recognises on as
# many workers as it chooses (one per core). Then the in-process figures of bench/engine_bench for one engine reused over many
# pages, against the tool's per-page wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${BUILD:-build-bench}

bash scripts/setup.sh time
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target vantor_ocr_tool engine_bench tsv_to_word_list make_pages \
    >/dev/null

tool=$build/bin/vantor-ocr
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'P5\n8 8\n255\n' >"$work/blank.pgm"
head -c 64 /dev/zero | tr '\0' '\377' >>"$work/blank.pgm"
pages=(testdata/phototest.tif testdata/eurotext.tif "$work/blank.pgm")
for kind in scans10 rgb30 white1000 blank6000; do
    "$build/bench/make_pages" "$kind" "$work/$kind.tif"
    pages+=("$work/$kind.tif")
done

# measure NAME ENV... -- COMMAND...: appends "milliseconds kilobytes" to $work/NAME
measure() {
    local name=$1; shift
    local env=()
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    local start end
    start=$(date +%s%N)
    env -u OMP_THREAD_LIMIT -u OMP_NUM_THREADS "${env[@]}" \
        /usr/bin/time -f '%M' -o "$work/t" "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "$(((end - start) / 1000000)) $(tail -n 1 "$work/t")" >>"$work/$name"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Ratios are taken run by run (the tool against the command run just before it), then the
# median of those; times and memory are medians of their own.
ratio() { paste -d' ' "$work/$1" "$work/$2" | awk '{ print $1 / $3 }' | median; }

printf '%-14s %9s %9s %9s %10s %10s %8s %8s %8s %s\n' page tess_s tess1_s tool_s \
    tool/tess tool/tess1 tess_MB tess1_MB tool_MB same_words
for page in "${pages[@]}"; do
    rm -f "$work"/{tess,tess1,tool}
    for ((i = 0; i < runs; i++)); do
        measure tess -- tesseract "$page" "$work/out" -l deu+eng --oem 1 --psm 3 --dpi 300 tsv
        measure tess1 OMP_THREAD_LIMIT=1 -- tesseract "$page" "$work/out" -l deu+eng --oem 1 \
            --psm 3 --dpi 300 tsv
        measure tool -- "$tool" "$page" "$work/words.txt"
    done
    same=no
    "$build/tests/real/tsv_to_word_list" <"$work/out.tsv" >"$work/expected.txt" &&
        cmp -s "$work/expected.txt" "$work/words.txt" && same=yes
    awk -v p="$(basename "$page")" \
        -v a="$(cut -d' ' -f1 "$work/tess" | median)" -v b="$(cut -d' ' -f1 "$work/tess1" | median)" \
        -v c="$(cut -d' ' -f1 "$work/tool" | median)" -v ra="$(ratio tool tess)" \
        -v rb="$(ratio tool tess1)" -v ka="$(cut -d' ' -f2 "$work/tess" | median)" \
        -v kb="$(cut -d' ' -f2 "$work/tess1" | median)" -v kc="$(cut -d' ' -f2 "$work/tool" | median)" \
        -v s="$same" 'BEGIN {
        printf "%-14s %9.3f %9.3f %9.3f %10.2f %10.2f %8.1f %8.1f %8.1f %s\n",
            p, a / 1000, b / 1000, c / 1000, ra, rb, ka / 1024, kb / 1024, kc / 1024, s }'
done

echo
echo "In process (bench/engine_bench, one OpenMP thread per engine):"
"$build/bench/engine_bench" --benchmark_filter='PagesPerThread|CollectWords|LoadPixels|Memcpy' \
    --benchmark_counters_tabular=true
