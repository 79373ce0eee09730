#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cross-builds the Windows x64 library, tool and tests with MinGW-w64 in build-win, runs them
# under Wine, compares the tool's output with the Linux tool's, and checks the Windows
# package. Installs the cross compiler and Wine when missing. Run from anywhere.
#
# Tesseract, Leptonica and qpdf come from scripts/build-windows-libs.sh: built from Debian's
# sources once per machine and cached outside the clone (the script prints the folder; its
# bin/ holds tesseract55.dll and leptonica-1.85.0.dll, its qpdf/ the static qpdf that the PDF
# layer links). The build copies the DLLs, with deu and eng from Debian's tessdata, beside the
# tool:
#   build-win/bin/vantor-ocr.exe
#   build-win/bin/tesseract55.dll, build-win/bin/leptonica-1.85.0.dll
#   build-win/bin/tessdata/deu.traineddata, build-win/bin/tessdata/eng.traineddata
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-win

# The project's packages, and the cross compiler and Wine.
bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine wine64

libs=$(bash scripts/build-windows-libs.sh | tail -n 1)

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
    -DVANTOR_OCR_WERROR=ON -DVANTOR_OCR_BUILD_BENCH=OFF \
    -DVANTOR_OCR_WINDOWS_LIBS="$libs/bin" -DVANTOR_QPDF_ROOT="$libs/qpdf" >/dev/null
cmake --build "$build" -j2

# Each DLL imports only Windows system DLLs and the other DLL: nothing of MinGW's runtime or
# of the codecs may be left for the user to find.
echo "== DLL imports"
for dll in "$build/bin/tesseract55.dll" "$build/bin/leptonica-1.85.0.dll"; do
    imports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "$(basename "$dll"): $(echo $imports)"
    # KERNEL32 is always there; without it an empty list would prove nothing.
    grep -qix 'kernel32.dll' <<<"$imports"
    unexpected=$(grep -vixE '(kernel32|user32|gdi32|msvcrt|ws2_32|leptonica-1\.85\.0)\.dll' \
        <<<"$imports" || true)
    if [ -n "$unexpected" ]; then
        echo "$dll imports more than Windows and Leptonica: $unexpected" >&2
        exit 1
    fi
done
# The programs too, with qpdf and its codecs linked in: Windows and the project's DLLs only.
for program in vantor-ocr vantor-ocr-render vantor-ocr-worker; do
    imports=$(x86_64-w64-mingw32-objdump -p "$build/bin/$program.exe" |
        sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "$program.exe: $(echo $imports)"
    grep -qix 'kernel32.dll' <<<"$imports"
    unexpected=$(grep -vixE '(kernel32|user32|gdi32|advapi32|shell32|msvcrt|ws2_32|bcrypt)\.dll' \
        <<<"$imports" || true)
    if [ -n "$unexpected" ]; then
        echo "$program.exe imports more than Windows: $unexpected" >&2
        exit 1
    fi
done

# One persistent wineserver for the whole run: without it every test program pays for a
# server start, and runs now and then hang.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wine wineboot -i >/dev/null 2>&1

# Now and then Wine fails to start a program: a test program ends at once without output, or a
# test's CreateProcessW fails with "Internal error". A failed test gets one more run. A test
# that fails for its own reasons fails again; the first failure stays in the log and is
# counted below.
log=$(mktemp)
set +e
ctest --test-dir "$build" -j2 --output-on-failure --repeat until-pass:2 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
echo
echo "== Windows (Wine) test summary"
grep -E '^[0-9]+% tests passed|tests failed out of|Total Test time' "$log" || true
skipped=$(grep -c '\*\*\*Skipped' "$log" || true)
echo "skipped under Windows: $skipped"
if [ "$status" -eq 0 ]; then
    echo "passed only on their second run: $(grep -c '\*\*\*Failed' "$log" || true)"
fi
rm -f "$log"
[ "$status" -eq 0 ] || exit "$status"

# The Windows tool writes, byte for byte, the Linux tool's word list of the same page: the DLLs
# are built from the sources of the Tesseract and Leptonica that Linux loads here.
echo
echo "== the Windows tool's word lists against the Linux tool's"
for source in tesseract leptonlib; do
    installed=$(dpkg-query -W -f='${source:Package} ${source:Version}\n' libtesseract5 liblept5 |
        grep "^$source ")
    if ! grep -qx "$installed" "$libs/key.txt"; then
        echo "the DLLs are not built from the installed $installed: no comparison" \
            "is possible ($(grep "^$source " "$libs/key.txt"))" >&2
        exit 1
    fi
done
cmake -S . -B build-check -DVANTOR_OCR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-check -j2 --target vantor_ocr_tool vantor_ocr_render vantor_ocr_runtime \
    >/dev/null
pages=$(mktemp -d)
for page in phototest eurotext; do
    build-check/bin/vantor-ocr "testdata/$page.tif" "$pages/$page.linux.txt"
    wine "$build/bin/vantor-ocr.exe" "$(winepath -w "$root/testdata/$page.tif")" \
        "$(winepath -w "$pages/$page.windows.txt")"
    if ! cmp "$pages/$page.linux.txt" "$pages/$page.windows.txt"; then
        diff "$pages/$page.linux.txt" "$pages/$page.windows.txt" | head -n 20 >&2
        exit 1
    fi
    echo "$page.tif: $(($(wc -l <"$pages/$page.linux.txt"))) words, the same bytes"
done

# The many-file form on the Windows workers writes the Linux tool's bytes too: a folder of
# pages, and the same pages named by a list file, each in every format of the list. hOCR
# names each image as the tool was given it or found it: the folder is named with its
# trailing "/" on both, since Windows joins "scans" and a name found in it with "\".
echo
echo "== the Windows tool's many-file form against the Linux tool's"
many=$pages/many
mkdir -p "$many/scans"
cp testdata/phototest.tif testdata/eurotext.tif testdata/twopages.tif "$many/scans/"
printf '%s\r\n' scans/twopages.tif scans/phototest.tif scans/eurotext.tif >"$many/list.txt"
for system in linux windows; do
    if [ "$system" = linux ]; then
        render=("$root/build-check/bin/vantor-ocr-render")
    else
        render=(wine "$build/bin/vantor-ocr-render.exe")
    fi
    (cd "$many" && "${render[@]}" -q -j 2 -f txt,tsv,hocr -o "$system.folder" scans/ &&
        "${render[@]}" -q -j 2 -f txt,tsv,hocr -o "$system.list" --from list.txt)
done
for form in folder list; do
    if ! diff -r "$many/linux.$form" "$many/windows.$form" >&2; then
        echo "the many-file form (the $form) writes other bytes under Windows" >&2
        exit 1
    fi
    echo "vantor-ocr-render, the $form: $(ls "$many/linux.$form" | wc -l) files, the same bytes"
done
# A searchable PDF of a scanned PDF: the Windows program's is the Linux program's, but for the
# second half of the trailer's /ID, which qpdf makes new for every file it writes (two Linux
# runs differ there too). Both halves become zeros of the same length before the comparison.
mask_id() {
    perl -pe 's{/ID \[<([0-9a-f]+)><([0-9a-f]+)>\]}{"/ID [<" . ("0" x length($1)) . "><" . ("0" x length($2)) . ">]"}ge' \
        <"$1" >"$1.masked"
    grep -q -a '/ID \[<0*><0*>\]' "$1.masked"
}
echo
echo "== the Windows program's searchable PDF against the Linux program's"
img2pdf testdata/phototest.tif -o "$pages/scan.pdf" >/dev/null 2>&1
build-check/bin/vantor-ocr-render "$pages/scan.pdf" "$pages/scan.linux.pdf" pdf
wine "$build/bin/vantor-ocr-render.exe" "$(winepath -w "$pages/scan.pdf")" \
    "$(winepath -w "$pages/scan.windows.pdf")" pdf
mask_id "$pages/scan.linux.pdf"
mask_id "$pages/scan.windows.pdf"
cmp "$pages/scan.linux.pdf.masked" "$pages/scan.windows.pdf.masked"
echo "scan.pdf: the same bytes as the Linux program's but for the /ID made for each file"

# The Windows package is complete: unzipped into an empty folder, it runs under a Wine prefix
# that has seen nothing of this build, and writes the Linux tool's bytes.
echo
echo "== Windows package (CPack ZIP)"
rm -rf "$build/packages"
(cd "$build" && cpack -G ZIP >/dev/null)
zips=("$build"/packages/vantor-ocr-*-win64.zip)
zip=${zips[0]}
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$zip")
folder=$(basename "$zip" .zip)
contents=$(cd "$unpacked/$folder" && find . -type f | sort | tr '\n' ' ')
expected="./LICENSE.txt ./README.txt ./THIRD-PARTY-NOTICES.txt ./VERSIONS.txt \
./leptonica-1.85.0.dll ./tessdata/deu.traineddata ./tessdata/eng.traineddata \
./tessdata/osd.traineddata ./tessdata/pdf.ttf ./tesseract55.dll ./vantor-ocr-render.exe \
./vantor-ocr-worker.exe ./vantor-ocr.exe "
if [ "$contents" != "$expected" ]; then
    echo "the ZIP holds: $contents" >&2
    exit 1
fi
cmp "$unpacked/$folder/tesseract55.dll" "$libs/bin/tesseract55.dll"
cmp "$unpacked/$folder/leptonica-1.85.0.dll" "$libs/bin/leptonica-1.85.0.dll"
for document in README LICENSE THIRD-PARTY-NOTICES VERSIONS; do
    # Windows text files: every line ends in CR LF.
    if grep -qv $'\r$' "$unpacked/$folder/$document.txt"; then
        echo "$document.txt has lines without CR LF" >&2
        exit 1
    fi
done
# README.txt describes the folder its users unzip: every file of it, under its Windows name.
for file in $contents; do
    file=${file#./}
    if ! grep -qF "${file//\//\\}" "$unpacked/$folder/README.txt"; then
        echo "README.txt does not name $file" >&2
        exit 1
    fi
done
if grep -q '@' "$unpacked/$folder/README.txt"; then
    echo "README.txt holds an unfilled @VARIABLE@" >&2
    exit 1
fi
for component in "Tesseract OCR" Leptonica LibTIFF libpng libjpeg-turbo zlib qpdf \
    "Tesseract trained data" "MinGW-w64 runtime" "GCC runtime libraries"; do
    grep -q "^$component " "$unpacked/$folder/THIRD-PARTY-NOTICES.txt"
done

wineserver -k 2>/dev/null || true
export WINEPREFIX=$unpacked/wineprefix
mkdir "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$unpacked" "$pages"' EXIT
wineserver -p
wine wineboot -i >/dev/null 2>&1
set +e
wine "$unpacked/$folder/vantor-ocr.exe"
usage=$?
set -e
[ "$usage" -eq 2 ]
for page in phototest eurotext; do
    cp "testdata/$page.tif" "$unpacked/$page.tif"
    (cd "$unpacked" && wine "$folder/vantor-ocr.exe" "$page.tif" "$page.zip.txt")
    cmp "$pages/$page.linux.txt" "$unpacked/$page.zip.txt"
    echo "$page.tif: the unzipped tool writes the Linux tool's bytes"
done
# The example program of the package: its plain text is the Linux program's, and its
# orientation of the turned page the Linux program's.
cp testdata/eurotext_turned.tif "$unpacked/turned.tif"
build-check/bin/vantor-ocr-render testdata/eurotext_turned.tif "$pages/turned.linux.osd" osd
(cd "$unpacked" && wine "$folder/vantor-ocr-render.exe" turned.tif turned.zip.osd osd)
cmp "$pages/turned.linux.osd" "$unpacked/turned.zip.osd"
build-check/bin/vantor-ocr-render testdata/eurotext.tif "$pages/eurotext.linux.txt" txt
(cd "$unpacked" && wine "$folder/vantor-ocr-render.exe" eurotext.tif eurotext.zip.txt txt)
cmp "$pages/eurotext.linux.txt" "$unpacked/eurotext.zip.txt"
# The many-file form of README.txt: a folder in, every format of the list out.
mkdir "$unpacked/scans"
cp testdata/phototest.tif testdata/eurotext.tif "$unpacked/scans/"
(cd "$unpacked" && wine "$folder/vantor-ocr-render.exe" -q -f txt,hocr -o out scans)
cmp "$pages/eurotext.linux.txt" "$unpacked/out/eurotext.txt"
[ -s "$unpacked/out/phototest.hocr" ]
# A scanned PDF in, its searchable PDF out, with nothing but the folder's files.
cp "$pages/scan.pdf" "$unpacked/scan.pdf"
(cd "$unpacked" && wine "$folder/vantor-ocr-render.exe" scan.pdf scan.zip.pdf pdf)
mask_id "$unpacked/scan.zip.pdf"
cmp "$pages/scan.linux.pdf.masked" "$unpacked/scan.zip.pdf.masked"
echo "vantor-ocr-render: orientation, text and searchable PDF equal the Linux program's, one" \
    "file or a folder"

ls -l "$zip"
