#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# vantor-ocr-render's many-file form (-f LIST, warm workers) against the tesseract command run
# once per file by GNU parallel, on the same pages and settings (deu+eng, LSTM, psm 3, 300 dpi).
#
#   bash bench/many_files.sh [runs]     (default 3 runs of each command, alternating; medians)
#
# Environment: BUILD (default build, built here with -j6), FILES (default 300 single-page
# files: testdata/phototest.tif and eurotext.tif, alternating, under different names), CORES
# (the two cores of the pinned runs, default 0,1), MIXED_SMALL (default 100 single-page files
# beside three 50-page TIFFs in the mixed run), CASES (the cases to run, default
# "files mixed long"; files: tsv, 3formats and perfile).
#
# Cases, each on two pinned cores (taskset, both sides, parallel -j2 and the tool's default of
# one worker per usable core) and on every core (parallel -j$(nproc)):
#   tsv       parallel tesseract IMAGE BASE ... tsv              against  -f tsv
#   3formats  parallel tesseract IMAGE BASE ... txt hocr pdf     against  -f txt,hocr,pdf
#   perfile   parallel vantor-ocr IMAGE BASE.words.txt           against  -f tsv
#   mixed     -f tsv on one pinned core (-j1) against two pinned cores: pages per second
#             against twice the one worker's rate
#   long      one 50-page TIFF in -f txt,hocr,alto,tsv on one pinned core (-j1), on two pinned
#             cores and on every core: its pages spread over the workers
# Ratios are taken run by run (the tool against the command run just before it), then the
# median. Memory: peak_MB is /usr/bin/time's maximum resident set size, which for a tree of
# processes is the largest single process (the tool, parallel or one worker, not their sum);
# tree_MB is the highest sum of proportional set sizes (Pss, shared pages split among their
# users) over the command and all its descendants, sampled every 100 ms from /proc. The load
# average is printed with each case: other work on the machine shows in every figure.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${BUILD:-build}
files=${FILES:-300}
pinned=${CORES:-0,1}
mixed_small=${MIXED_SMALL:-100}
cases=" ${CASES:-files mixed long} "
all=$(nproc)
source bench/process_tree.sh
# Where the memory sampler runs during pinned runs: a core outside them, where there is one.
sampler_core=$(core_outside "$all" "$pinned")

cmake --build "$build" -j6 --target vantor_ocr_tool vantor_ocr_render make_pages >/dev/null
tool=$PWD/$build/bin/vantor-ocr
render=$PWD/$build/bin/vantor-ocr-render
command -v parallel >/dev/null || bash scripts/setup.sh parallel
command -v /usr/bin/time >/dev/null || bash scripts/setup.sh time

work=$(mktemp -d "${TMPDIR:-/tmp}/many_files.XXXXXX")
cleanup() {
    stop_sampler
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$work/single" "$work/mixed"
for ((i = 0; i < files; ++i)); do
    if ((i % 2 == 0)); then page=phototest; else page=eurotext; fi
    cp "testdata/$page.tif" "$work/single/$(printf 'p%03d' "$i")-$page.tif"
done
for ((i = 0; i < mixed_small; ++i)); do
    if ((i % 2 == 0)); then page=phototest; else page=eurotext; fi
    cp "testdata/$page.tif" "$work/mixed/$(printf 's%03d' "$i")-$page.tif"
done
for i in 1 2 3; do
    "$build/bench/make_pages" scans50 "$work/mixed/long$i.tif"
done
mixed_pages=$((mixed_small + 150))
mkdir "$work/long"
"$build/bench/make_pages" scans50 "$work/long/long.tif"
find "$work/single" -name '*.tif' | sort >"$work/single.list"

load() { cut -d' ' -f1-3 /proc/loadavg; }


# measure NAME CPUS -- COMMAND...: runs COMMAND on CPUS (a taskset list, or "all") in a fresh
# output folder $work/out, bounded to 20 minutes, and appends "milliseconds peak_kB tree_kB"
# to $work/NAME.
measure() {
    local name=$1 cpus=$2
    shift 3
    rm -rf "$work/out"
    mkdir "$work/out"
    local pin=() spin=()
    if [ "$cpus" != all ]; then
        pin=(taskset -c "$cpus")
        spin=(taskset -c "$sampler_core")
    fi
    local start end pid status=0
    start=$(date +%s%N)
    env -u OMP_THREAD_LIMIT -u OMP_NUM_THREADS "${pin[@]}" /usr/bin/time -f '%M' -o "$work/t" \
        timeout -k 10 1200 "$@" >"$work/log" 2>&1 &
    pid=$!
    "${spin[@]}" bash -c "$(declare -f tree_pss); work='$work'; tree_pss $pid" &
    sampler=$!
    wait "$pid" || status=$?
    end=$(date +%s%N)
    wait "$sampler" || true
    sampler=""
    if ((status != 0)); then
        echo "$name failed with exit code $status:" >&2
        tail -n 20 "$work/log" >&2
        exit 1
    fi
    echo "$(((end - start) / 1000000)) $(tail -n 1 "$work/t") $(cat "$work/pss")" >>"$work/$name"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { cut -d' ' -f"$2" "$work/$1" | median; }
ratio() { paste -d' ' "$work/$1" "$work/$2" | awk '{ print $1 / $4 }' | median; }

tesseract_run() { # JOBS FORMAT...: the command on every single-page file
    local jobs=$1
    shift
    parallel --will-cite -j"$jobs" OMP_THREAD_LIMIT=1 tesseract {} "$work/out/{/.}" -l deu+eng \
        --oem 1 --psm 3 --dpi 300 "$@" :::: "$work/single.list"
}
export -f tesseract_run
export work

printf '%-10s %-6s %9s %9s %7s %5s %9s %9s %9s %9s %s\n' case cores command_s tool_s \
    ratio goal cmd_peak tool_peak cmd_tree tool_tree "load (1 5 15 min)"
row() { # CASE CORES COMMAND TOOL GOAL
    awk -v c="$1" -v k="$2" -v a="$(column_median "$3" 1)" -v b="$(column_median "$4" 1)" \
        -v r="$(ratio "$4" "$3")" -v g="$5" -v pa="$(column_median "$3" 2)" \
        -v pb="$(column_median "$4" 2)" -v ta="$(column_median "$3" 3)" \
        -v tb="$(column_median "$4" 3)" -v l="$(load)" 'BEGIN {
        printf "%-10s %-6s %9.2f %9.2f %7.2f %5s %7.0fMB %7.0fMB %7.0fMB %7.0fMB %s\n",
            c, k, a / 1000, b / 1000, r, g, pa / 1024, pb / 1024, ta / 1024, tb / 1024, l }'
}

same_tsv=yes
for setting in "$pinned:2" "all:$all"; do
    [[ $cases == *" files "* ]] || break
    cpus=${setting%%:*}
    jobs=${setting##*:}
    for ((i = 0; i < runs; ++i)); do
        measure "tess_tsv_$jobs" "$cpus" -- bash -c "tesseract_run $jobs tsv"
        if ((i == 0)); then rm -rf "$work/expected" && cp -r "$work/out" "$work/expected"; fi
        measure "tool_tsv_$jobs" "$cpus" -- "$render" -f tsv -o "$work/out" \
            --from "$work/single.list"
        if ((i == 0)) && ! diff -rq "$work/expected" "$work/out" >/dev/null; then
            same_tsv=no
        fi
        measure "tess_3_$jobs" "$cpus" -- bash -c "tesseract_run $jobs txt hocr pdf"
        measure "tool_3_$jobs" "$cpus" -- "$render" -f txt,hocr,pdf -o "$work/out" \
            --from "$work/single.list"
        measure "perfile_$jobs" "$cpus" -- parallel --will-cite -j"$jobs" "$tool" {} \
            "$work/out/{/.}.words.txt" :::: "$work/single.list"
    done
    row tsv "$jobs" "tess_tsv_$jobs" "tool_tsv_$jobs" "$([ "$jobs" = 2 ] && echo 0.6 || echo -)"
    row 3formats "$jobs" "tess_3_$jobs" "tool_3_$jobs" "$([ "$jobs" = 2 ] && echo 1.0 || echo -)"
    row perfile "$jobs" "perfile_$jobs" "tool_tsv_$jobs" -
done
rm -rf "$work/expected"

first_core=${pinned%%,*}
echo
[[ $cases == *" files "* ]] && echo "tsv files equal to the command's: $same_tsv"
if [[ $cases == *" mixed "* ]]; then
    for ((i = 0; i < runs; ++i)); do
        measure mixed_1 "$first_core" -- "$render" -j 1 -f tsv -o "$work/out" -- "$work/mixed"
        measure mixed_2 "$pinned" -- "$render" -f tsv -o "$work/out" -- "$work/mixed"
    done
    echo "mixed: $mixed_small single pages and three 50-page TIFFs, $mixed_pages pages, -f tsv"
    awk -v n="$mixed_pages" -v a="$(column_median mixed_1 1)" -v b="$(column_median mixed_2 1)" \
        -v e="$(paste -d' ' "$work/mixed_1" "$work/mixed_2" | awk -v n="$mixed_pages" \
            '{ print (n / ($4 / 1000)) / (2 * n / ($1 / 1000)) }' | median)" \
        -v pa="$(column_median mixed_1 2)" -v pb="$(column_median mixed_2 2)" \
        -v ta="$(column_median mixed_1 3)" -v tb="$(column_median mixed_2 3)" -v l="$(load)" 'BEGIN {
        printf "  one worker, one core:  %7.2f s %6.2f pages/s  peak %4.0fMB tree %4.0fMB\n",
            a / 1000, n / (a / 1000), pa / 1024, ta / 1024
        printf "  two cores:             %7.2f s %6.2f pages/s  peak %4.0fMB tree %4.0fMB\n",
            b / 1000, n / (b / 1000), pb / 1024, tb / 1024
        printf "  against twice one worker: %.2f (goal 0.9)   load %s\n", e, l }'
fi
if [[ $cases == *" long "* ]]; then
    long_formats=txt,hocr,alto,tsv
    for ((i = 0; i < runs; ++i)); do
        measure long_1 "$first_core" -- "$render" -j 1 -f "$long_formats" -o "$work/out" \
            "$work/long/long.tif"
        measure long_2 "$pinned" -- "$render" -f "$long_formats" -o "$work/out" \
            "$work/long/long.tif"
        measure long_all all -- "$render" -f "$long_formats" -o "$work/out" "$work/long/long.tif"
    done
    echo "long: one 50-page TIFF, -f $long_formats"
    for setting in "long_1:one core" "long_2:two cores" "long_all:$all cores"; do
        awk -v name="${setting#*:}" -v a="$(column_median "${setting%%:*}" 1)" \
            -v p="$(column_median "${setting%%:*}" 2)" -v t="$(column_median "${setting%%:*}" 3)" \
            'BEGIN { printf "  %-22s %7.2f s %6.2f pages/s  peak %4.0fMB tree %4.0fMB\n",
                name ":", a / 1000, 50 / (a / 1000), p / 1024, t / 1024 }'
    done
    echo "  load $(load)"
fi
echo "nproc $all, pinned cores $pinned, runs $runs"
