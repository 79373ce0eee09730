#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# vantor-ocr-render's PDF path (-f pdf on a scanned PDF) against OCRmyPDF (Debian's ocrmypdf)
# on the same files and languages (-l eng on both), both pinned to the same two cores.
#
#   bash bench/pdf_vs_ocrmypdf.sh [runs]   (default 3 runs of each command, alternating; medians)
#
# Environment: BUILD (default build, built here with -j6), CORES (the two cores of the timed
# runs, default 0,1), LANGS (default eng).
#
# Files, made here from testdata/phototest.tif and eurotext.tif at 300 dpi:
#   scan.pdf    20 pages by img2pdf, the images stored as they are: the two pages as CCITT G4
#               (tiffcp -c g4), phototest as colour JPEG and eurotext as grey JPEG (cjpeg)
#   mixed.pdf   6 pages: the G4 phototest, the JPEG eurotext, two pages of phototest.txt set
#               in Times and turned into outlines (vector paths, no text: gs -dNoOutputFonts)
#               and two pages each drawing both JPEG pages, one above the other
# Cases (the tool's default of one worker per usable core, ocrmypdf --jobs 2):
#   pdf         -f pdf                 against  ocrmypdf --output-type pdf
#   pdfa        -f pdf --pdfa          against  ocrmypdf --output-type pdfa (only when the
#               tool's --help names --pdfa)
#   mixed       -f pdf on mixed.pdf    against  ocrmypdf --output-type pdf
# For each: wall time, the ratio of the tool's time to OCRmyPDF's (run by run, then the
# median), the output's size, and memory: *_peak is /usr/bin/time's maximum resident set size
# (the largest single process of the tree), *_tree the highest sum of proportional set sizes
# (Pss) over the command and all its descendants, sampled every 100 ms from /proc. Checks, on
# the first run's outputs: the bytes added to the input; pdfimages -list and every image
# against the input's, both as stored (dictionary and raw stream, qpdf --show-object) and as
# data (pdfimages -all, cmp), and the images' encodings; qpdf --check; and the words pdftotext
# finds against those of the tesseract command on the same page images (-l LANGS --psm 3
# --dpi 300) and against OCRmyPDF's: the number of words one list has and the other lacks,
# order aside. The load average is printed with each case: other work on the machine shows in
# every figure.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${BUILD:-build}
pinned=${CORES:-0,1}
langs=${LANGS:-eng}
all=$(nproc)
source bench/process_tree.sh
# Where the memory sampler runs during pinned runs: a core outside them, where there is one.
sampler_core=$(core_outside "$all" "$pinned")

cmake --build "$build" -j6 --target vantor_ocr_render >/dev/null
render=$PWD/$build/bin/vantor-ocr-render
need=(ocrmypdf:ocrmypdf img2pdf:img2pdf pdfimages:poppler-utils qpdf:qpdf gs:ghostscript
    tiffcp:libtiff-tools cjpeg:libjpeg-turbo-progs tesseract:tesseract-ocr /usr/bin/time:time)
for pair in "${need[@]}"; do
    command -v "${pair%%:*}" >/dev/null || bash scripts/setup.sh "${pair##*:}"
done
pdfa=no
if "$render" --help | grep -q -- '--pdfa'; then pdfa=yes; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pdf_vs_ocrmypdf.XXXXXX")
cleanup() {
    stop_sampler
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
# Both tools, and the helpers they start, keep their temporary files in the work folder.
mkdir -p "$work/tmp" "$work/pages" "$work/kept"
export TMPDIR=$work/tmp

# The page images: G4 TIFFs at 300 dpi, and JPEGs of the same pixels (poppler's rendering of
# the G4 page at 300 dpi, so one pixel for one).
pages=$work/pages
for page in phototest eurotext; do
    tiffcp -c g4 "testdata/$page.tif" "$pages/$page.tif"
    tiffset -s 282 300 "$pages/$page.tif" >/dev/null
    tiffset -s 283 300 "$pages/$page.tif" >/dev/null
    img2pdf -o "$pages/$page.g4.pdf" "$pages/$page.tif" >/dev/null 2>&1
done
pdftoppm -r 300 -singlefile "$pages/phototest.g4.pdf" "$pages/phototest"
cjpeg -quality 75 "$pages/phototest.ppm" >"$pages/phototest.jpg"
pdftoppm -r 300 -gray -singlefile "$pages/eurotext.g4.pdf" "$pages/eurotext"
cjpeg -quality 75 "$pages/eurotext.pgm" >"$pages/eurotext.jpg"

scan_images=()
for ((i = 0; i < 5; ++i)); do
    scan_images+=("$pages/phototest.tif" "$pages/eurotext.tif" "$pages/phototest.jpg"
        "$pages/eurotext.jpg")
done
img2pdf -s 300dpi -o "$work/scan.pdf" "${scan_images[@]}" >/dev/null 2>&1

# Vector text: phototest.txt in 12 point Times, as paths.
{
    echo '%!PS'
    echo '<< /PageSize [612 792] >> setpagedevice /Times-Roman findfont 12 scalefont setfont'
    y=720
    while IFS= read -r line; do
        printf '72 %d moveto (%s) show\n' "$y" "$(printf '%s' "$line" | sed 's/[\\()]/\\&/g')"
        y=$((y - 16))
    done <testdata/phototest.txt
    echo showpage
} >"$pages/outlines.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dNoOutputFonts \
    -sOutputFile="$pages/outlines.pdf" "$pages/outlines.ps"
# Both JPEG pages on one page at 300 dpi, phototest above eurotext.
cat >"$pages/two.ps" <<EOF
%!PS
/jpeg { % FILE WIDTH HEIGHT COMPONENTS X Y: the JPEG file at 300 dpi, its lower left at X Y
    gsave translate
    /nc exch def /h exch def /w exch def /f exch def
    w 72 mul 300 div h 72 mul 300 div scale
    nc 3 eq { /DeviceRGB } { /DeviceGray } ifelse setcolorspace
    << /ImageType 1 /Width w /Height h /BitsPerComponent 8
       /Decode nc 3 eq { [0 1 0 1 0 1] } { [0 1] } ifelse /ImageMatrix [w 0 0 h neg 0 h]
       /DataSource f (r) file /DCTDecode filter >> image
    grestore } def
<< /PageSize [612 792] >> setpagedevice
($pages/phototest.jpg) 640 480 3 72 600 jpeg
($pages/eurotext.jpg) 1024 800 1 72 300 jpeg
showpage
EOF
gs -q -dSAFER --permit-file-read="$pages/" -dBATCH -dNOPAUSE -sDEVICE=pdfwrite \
    -sOutputFile="$pages/two.pdf" "$pages/two.ps"
img2pdf -s 300dpi -o "$pages/eurotext.jpg.pdf" "$pages/eurotext.jpg" >/dev/null 2>&1
qpdf --empty --pages "$pages/phototest.g4.pdf" "$pages/outlines.pdf" "$pages/two.pdf" \
    "$pages/eurotext.jpg.pdf" "$pages/outlines.pdf" "$pages/two.pdf" -- "$work/mixed.pdf"

# The tesseract command's words on the scan's page images, in page order.
words() { tr -s '[:space:]' '\n' | sed '/^$/d'; }
for image in "${scan_images[@]}"; do
    OMP_THREAD_LIMIT=1 tesseract "$image" - -l "$langs" --psm 3 --dpi 300 2>/dev/null
done | words >"$work/scan.expected"
# word_differences EXPECTED PDF: words of the PDF's text that EXPECTED lacks, and the reverse,
# order aside (pdftotext orders a page's lines by their place, tesseract by its blocks).
word_differences() {
    pdftotext "$2" - | words | sort | diff <(sort "$1") - | grep -c '^[<>]' || true
}

load() { cut -d' ' -f1-3 /proc/loadavg; }


# measure NAME OUTPUT -- COMMAND...: runs COMMAND on the pinned cores in a fresh output folder
# $work/out, bounded to 20 minutes, and appends "milliseconds peak_kB tree_kB bytes" to
# $work/NAME, bytes being the size of OUTPUT; the first run's OUTPUT is kept as $work/kept/NAME.
measure() {
    local name=$1 output=$2
    shift 3
    rm -rf "$work/out"
    mkdir "$work/out"
    local start end pid status=0
    start=$(date +%s%N)
    env -u OMP_THREAD_LIMIT -u OMP_NUM_THREADS taskset -c "$pinned" \
        /usr/bin/time -f '%M' -o "$work/t" timeout -k 10 1200 "$@" >"$work/log" 2>&1 &
    pid=$!
    taskset -c "$sampler_core" bash -c "$(declare -f tree_pss); work='$work'; tree_pss $pid" &
    sampler=$!
    wait "$pid" || status=$?
    end=$(date +%s%N)
    wait "$sampler" || true
    sampler=""
    if ((status != 0)) || [ ! -f "$output" ]; then
        echo "$name failed with exit code $status:" >&2
        tail -n 20 "$work/log" >&2
        exit 1
    fi
    [ -f "$work/kept/$name" ] || cp "$output" "$work/kept/$name"
    echo "$(((end - start) / 1000000)) $(tail -n 1 "$work/t") $(cat "$work/pss")" \
        "$(stat -c %s "$output")" >>"$work/$name"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { cut -d' ' -f"$2" "$work/$1" | median; }
ratio() { paste -d' ' "$work/$1" "$work/$2" | awk '{ print $1 / $5 }' | median; }

# same_images INPUT PDF: how many of INPUT's image XObjects PDF holds as stored, page by page
# in pdfimages -list's order: the same dictionary (references aside) and raw stream bytes
# (qpdf --show-object), and the same data once pdfimages -all has taken off every filter it
# can (CCITT, JPEG and JPEG 2000 data are written as they are, with the fax parameters).
same_images() {
    rm -rf "$work/images" && mkdir -p "$work/images/in" "$work/images/out"
    pdfimages -all "$1" "$work/images/in/i"
    pdfimages -all "$2" "$work/images/out/i"
    local total=0 data=0 stored=0 image
    for image in "$work/images/in"/*; do
        [ "${image##*.}" = params ] && continue
        total=$((total + 1))
        local base=${image%.*} out=$work/images/out/${image##*/}
        if cmp -s "$image" "$out" &&
            { [ ! -f "$base.params" ] || cmp -s "$base.params" "${out%.*}.params"; }; then
            data=$((data + 1))
        fi
    done
    paste -d' ' <(pdfimages -list "$1" | awk 'NR > 2 { print $11 }') \
        <(pdfimages -list "$2" | awk 'NR > 2 { print $11 }') >"$work/images/ids"
    local in out
    while read -r in out; do
        if [ "$(qpdf --show-object="$in" "$1" | sed 's/[0-9]* [0-9]* R/R/g')" = \
            "$(qpdf --show-object="$out" "$2" | sed 's/[0-9]* [0-9]* R/R/g')" ] &&
            cmp -s <(qpdf --show-object="$in" --raw-stream-data "$1") \
                <(qpdf --show-object="$out" --raw-stream-data "$2"); then
            stored=$((stored + 1))
        fi
    done <"$work/images/ids"
    echo "$stored of $total as stored, $data of $total the same data"
}

# encodings PDF: how many images of each colour, depth and encoding (pdfimages -list).
encodings() {
    pdfimages -list "$1" | awk 'NR > 2 { print $6, $8 "-bit", $9 }' | sort | uniq -c |
        awk '{ printf "%s%d %s %s %s", (NR > 1 ? ", " : ""), $1, $2, $3, $4 } END { print "" }'
}

# qpdf_check PDF: "clean", or qpdf's first complaint.
qpdf_check() {
    if qpdf --check "$1" >"$work/check" 2>&1 && ! grep -qi warning "$work/check"; then
        echo clean
    else
        echo "NOT clean: $(grep -i -m1 -E 'warning|error' "$work/check" || tail -n 1 "$work/check")"
    fi
}

# compare CASE INPUT THEIRS OURS [EXPECTED]: the checks of the kept outputs, one line each.
compare() {
    local case=$1 input=$2 theirs=$work/kept/$3 ours=$work/kept/$4 expected=${5:-}
    local size
    size=$(stat -c %s "$input")
    echo "$case: bytes added to the input's $size: ours $(($(stat -c %s "$ours") - size))," \
        "OCRmyPDF's $(($(stat -c %s "$theirs") - size))"
    # The object numbers (column 11) are the writer's own; the rest must stay.
    local same_list=no
    if [ "$(pdfimages -list "$input" | awk 'NR > 2 { $11 = ""; print }')" = \
        "$(pdfimages -list "$ours" | awk 'NR > 2 { $11 = ""; print }')" ]; then
        same_list=yes
    fi
    echo "$case: pdfimages -list of ours equal to the input's (object numbers aside): $same_list"
    echo "$case: image streams: ours $(same_images "$input" "$ours")," \
        "OCRmyPDF's $(same_images "$input" "$theirs")"
    echo "$case: images: the input's $(encodings "$input"); OCRmyPDF's $(encodings "$theirs")"
    echo "$case: qpdf --check: ours $(qpdf_check "$ours"), OCRmyPDF's $(qpdf_check "$theirs")"
    if [ -n "$expected" ]; then
        echo "$case: words differing from the tesseract command's (-l $langs):" \
            "ours $(word_differences "$expected" "$ours")," \
            "OCRmyPDF's $(word_differences "$expected" "$theirs") (of $(wc -l <"$expected"))"
    fi
    pdftotext "$theirs" - | words >"$work/theirs.words"
    echo "$case: words differing between ours and OCRmyPDF's:" \
        "$(word_differences "$work/theirs.words" "$ours") (of $(wc -l <"$work/theirs.words"))"
}

printf '%-6s %8s %8s %6s %5s %9s %9s %9s %9s %9s %9s %s\n' >"$work/table" case ours_s \
    ocrmypdf ratio goal ours_KB their_KB ours_peak their_peak ours_tree their_tree \
    "load (1 5 15 min)"
row() { # CASE OURS THEIRS GOAL
    awk -v c="$1" -v a="$(column_median "$2" 1)" -v b="$(column_median "$3" 1)" \
        -v r="$(ratio "$2" "$3")" -v g="$4" -v sa="$(column_median "$2" 4)" \
        -v sb="$(column_median "$3" 4)" -v pa="$(column_median "$2" 2)" \
        -v pb="$(column_median "$3" 2)" -v ta="$(column_median "$2" 3)" \
        -v tb="$(column_median "$3" 3)" -v l="$(load)" 'BEGIN {
        printf "%-6s %8.2f %8.2f %6.2f %5s %9.1f %9.1f %7.0fMB %8.0fMB %7.0fMB %8.0fMB %s\n",
            c, a / 1000, b / 1000, r, g, sa / 1024, sb / 1024, pa / 1024, pb / 1024,
            ta / 1024, tb / 1024, l }'
}

# run_case CASE INPUT GOAL [TOOL OPTION] [OCRMYPDF OPTION]...: the alternating runs and the row.
run_case() {
    local case=$1 input=$2 goal=$3 ours_option=$4
    shift 4
    local base
    base=$(basename "$input")
    for ((i = 0; i < runs; ++i)); do
        measure "theirs_$case" "$work/out/$base" -- ocrmypdf --jobs 2 -l "$langs" "$@" \
            "$input" "$work/out/$base"
        # shellcheck disable=SC2086 # the tool's option is one word or none
        measure "ours_$case" "$work/out/$base" -- "$render" -l "$langs" -f pdf $ours_option \
            -o "$work/out" "$input"
    done
    row "$case" "ours_$case" "theirs_$case" "$goal" >>"$work/table"
}

run_case pdf "$work/scan.pdf" 0.6 "" --output-type pdf
if [ "$pdfa" = yes ]; then
    run_case pdfa "$work/scan.pdf" - --pdfa --output-type pdfa
fi
run_case mixed "$work/mixed.pdf" - "" --output-type pdf
cat "$work/table"
echo

compare pdf "$work/scan.pdf" theirs_pdf ours_pdf "$work/scan.expected"
if [ "$pdfa" = yes ]; then
    compare pdfa "$work/scan.pdf" theirs_pdfa ours_pdfa "$work/scan.expected"
else
    echo "pdfa: skipped, $render has no --pdfa"
fi
compare mixed "$work/mixed.pdf" theirs_mixed ours_mixed
echo "sizes: scan.pdf $(stat -c %s "$work/scan.pdf") bytes, mixed.pdf" \
    "$(stat -c %s "$work/mixed.pdf") bytes"
if cmp -s "$(dirname "$render")/tessdata/eng.traineddata" \
    /usr/share/tesseract-ocr/5/tessdata/eng.traineddata; then
    echo "eng.traineddata: the tool's is Debian's (OCRmyPDF's tesseract)"
else
    echo "eng.traineddata: the tool's DIFFERS from Debian's"
fi
echo "$(ocrmypdf --version 2>&1 | head -n 1) (ocrmypdf), $(tesseract --version 2>&1 | head -n 1)," \
    "nproc $all, pinned cores $pinned, runs $runs"
