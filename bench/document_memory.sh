#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Peak memory of vantor-ocr-render writing documents of many pages, against the tesseract
# command on the same file and settings (deu+eng, LSTM, psm 3, 300 dpi):
#
#   bash bench/document_memory.sh [runs]     (default 3 runs of each command, alternating)
#
# The file: bench/make_pages noise60, 60 pages of 640 x 480 RGB noise as one multi-page TIFF,
# whose PDF holds every page's image. Cases:
#   pdf          tesseract FILE BASE pdf            against  vantor-ocr-render FILE BASE.pdf pdf
#   pdf,hocr,txt tesseract FILE BASE pdf hocr txt   against  vantor-ocr-render -f pdf,hocr,txt
# Figures, medians over the runs: tree_MB, the highest sum of proportional set sizes (Pss,
# shared pages split among their users) over the command and all its descendants (the tool's
# workers), sampled every 10 ms from /proc; hwm_MB, the sum of the peak resident sets (VmHWM)
# of the same processes as last sampled (an upper bound: peaks of different moments, shared
# pages counted in each); largest_MB, /usr/bin/time's maximum resident set, the peak of the
# largest single process (the tool, or one worker); doc_MB, the size of what was written.
# The tool's PDF must equal the command's byte for byte but for its creation date and ID.
#
# Environment: BUILD (default build, built here with -j4), RENDER (the vantor-ocr-render to
# measure, default BUILD's: another build's, to compare), CPUS (a taskset list for every run,
# default all).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${BUILD:-build}
cpus=${CPUS:-}

cmake --build "$build" -j4 --target vantor_ocr_render make_pages >/dev/null
render=${RENDER:-$PWD/$build/bin/vantor-ocr-render}

work=$(mktemp -d "${TMPDIR:-/tmp}/document_memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/make_pages" noise60 "$work/noise60.tif"

# tree_peaks ROOT: until ROOT has gone, every 10 ms, the sum of Pss (kB) over ROOT and its
# descendants, and each process's VmHWM as last seen; prints "peak_pss_kB sum_hwm_kB".
tree_peaks() {
    local root=$1 peak=0 sample pid kb
    declare -A hwm=()
    while kill -0 "$root" 2>/dev/null; do
        # "pss_kB pid:hwm_kB ...", one awk for every process of the tree.
        sample=$(ps -e -o pid=,ppid= | awk -v root="$root" '
            { parent[$1] = $2 }
            END {
                sum = 0
                out = ""
                for (pid in parent) {
                    for (p = pid; p != "" && p != 0 && p != 1 && p != root; p = parent[p]) {}
                    if (p != root) continue
                    file = "/proc/" pid "/smaps_rollup"
                    while ((getline line < file) > 0) {
                        if (line ~ /^Pss:/) { split(line, f, " "); sum += f[2] }
                    }
                    close(file)
                    file = "/proc/" pid "/status"
                    while ((getline line < file) > 0) {
                        if (line ~ /^VmHWM:/) { split(line, f, " "); out = out " " pid ":" f[2] }
                    }
                    close(file)
                }
                print sum out
            }')
        set -- $sample
        (($1 > peak)) && peak=$1
        shift
        for entry in "$@"; do
            pid=${entry%%:*}
            kb=${entry##*:}
            ((kb > ${hwm[$pid]:-0})) && hwm[$pid]=$kb
        done
        sleep 0.01
    done
    local sum=0
    for pid in "${!hwm[@]}"; do sum=$((sum + hwm[$pid])); done
    echo "$peak $sum"
}

# measure NAME -- COMMAND...: runs COMMAND in a fresh $work/out, appends "pss_kB hwm_kB
# largest_kB written_bytes" to $work/NAME.
measure() {
    local name=$1
    shift 2
    rm -rf "$work/out"
    mkdir "$work/out"
    local pin=()
    [[ -n $cpus ]] && pin=(taskset -c "$cpus")
    # A stopped child is measured from its first instruction: the sampler is running first.
    bash -c 'kill -STOP $$; exec "$@"' run "${pin[@]}" env -u OMP_THREAD_LIMIT \
        -u OMP_NUM_THREADS /usr/bin/time -f '%M' -o "$work/t" timeout -k 10 1200 "$@" \
        >"$work/log" 2>&1 &
    local pid=$!
    tree_peaks "$pid" >"$work/peaks" &
    local sampler=$!
    sleep 0.1
    kill -CONT "$pid"
    local status=0
    wait "$pid" || status=$?
    wait "$sampler"
    if ((status != 0)); then
        echo "$name failed with exit code $status:" >&2
        tail -n 20 "$work/log" >&2
        exit 1
    fi
    echo "$(cat "$work/peaks") $(tail -n 1 "$work/t") $(cat "$work"/out/* | wc -c)" \
        >>"$work/$name"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { cut -d' ' -f"$2" "$work/$1" | median; }

# The PDF's creation date and document ID differ from run to run.
stable_pdf() { sed -e 's/CreationDate (D:[^)]*)/CreationDate ()/' -e 's/^\/ID \[.*\]$/\/ID []/' "$1"; }

settings=(-l deu+eng --oem 1 --psm 3 --dpi 300)
same=yes
for ((i = 0; i < runs; ++i)); do
    measure tess_pdf -- tesseract "$work/noise60.tif" "$work/out/noise60" "${settings[@]}" pdf
    ((i == 0)) && stable_pdf "$work/out/noise60.pdf" >"$work/expected.pdf"
    measure tool_pdf -- "$render" "$work/noise60.tif" "$work/out/noise60.pdf" pdf
    ((i == 0)) && ! stable_pdf "$work/out/noise60.pdf" | cmp -s - "$work/expected.pdf" && same=no
    measure tess_3 -- tesseract "$work/noise60.tif" "$work/out/noise60" "${settings[@]}" \
        pdf hocr txt
    measure tool_3 -- "$render" -f pdf,hocr,txt -o "$work/out" "$work/noise60.tif"
done

printf '%-13s %-10s %9s %9s %11s %9s\n' case command tree_MB hwm_MB largest_MB doc_MB
row() { # CASE COMMAND NAME
    awk -v c="$1" -v k="$2" -v t="$(column_median "$3" 1)" -v h="$(column_median "$3" 2)" \
        -v l="$(column_median "$3" 3)" -v d="$(column_median "$3" 4)" 'BEGIN {
        printf "%-13s %-10s %9.0f %9.0f %11.0f %9.1f\n", c, k, t / 1024, h / 1024, l / 1024,
            d / 1048576 }'
}
row pdf tesseract tess_pdf
row pdf tool tool_pdf
row pdf,hocr,txt tesseract tess_3
row pdf,hocr,txt tool tool_3
echo "PDF equal to the command's (but its date and ID): $same; runs $runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
