#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes the Windows package's THIRD-PARTY-NOTICES.txt and VERSIONS.txt for the DLLs that
# scripts/build-windows-libs.sh built, and the trained data of this machine's Debian packages:
#
#   bash scripts/windows-notices.sh <libs folder> <output folder>
#
# <libs folder> is the folder build-windows-libs.sh printed (its key.txt names the source
# packages and versions; the sources lie in ../sources). Each component inside the package is
# listed with its own version, the Debian source package it was built from, and that
# package's copyright file, which holds its licence; the texts those files refer to in
# /usr/share/common-licenses follow at the end. Plain LF text: the build turns both files into
# Windows text files.
set -euo pipefail
libs=$1
out=$2
sources=$libs/../sources
key=$libs/key.txt
[ -f "$key" ] || { echo "$key: no such file (not a folder of build-windows-libs.sh)" >&2; exit 1; }
mkdir -p "$out"

# The Debian version of a source package in key.txt; its upstream part (no epoch, no revision).
debian_version() { sed -n "s/^$1 //p" "$key"; }
upstream() { sed -e 's/^[0-9]*://' -e 's/-[^-]*$//' <<<"$1"; }
# An installed binary package: "<source package> <source version> <binary version>".
installed() { dpkg-query -W -f='${source:Package} ${source:Version} ${Version}\n' "$1"; }

# The copyright file of a source package in the cache, from its Debian tarball.
source_copyright() {
    local package=$1 version=${2#*:}
    tar -xJOf "$sources/${package}_${version}.debian.tar.xz" debian/copyright
}

notices=$out/THIRD-PARTY-NOTICES.txt
referenced=$(mktemp)
trap 'rm -f "$referenced"' EXIT

# component NAME VERSION SOURCE WHERE COPYRIGHT-TEXT
component() {
    {
        printf '%s\n' "================================================================================"
        printf '%s %s\n' "$1" "$2"
        printf 'Debian source package: %s\n' "$3"
        printf 'In this package: %s\n' "$4"
        printf '%s\n\n' "--------------------------------------------------------------------------------"
        printf '%s\n\n' "$5"
    } >>"$notices"
    grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+-]' <<<"$5" >>"$referenced" || true
}

tesseract=$(debian_version tesseract)
leptonica=$(debian_version leptonlib)
tiff=$(debian_version tiff)
png=$(debian_version libpng1.6)
jpeg=$(debian_version libjpeg-turbo)
qpdf=$(debian_version qpdf)
read -r zlib_source zlib _ < <(installed libz-mingw-w64-dev)
read -r crt_source crt _ < <(installed mingw-w64-x86-64-dev)
# The cross compiler's version is GCC's, ahead of the packaging's own in the binary version.
read -r gcc_source gcc gcc_binary < <(installed gcc-mingw-w64-x86-64-posix-runtime)
read -r lang_source lang _ < <(installed tesseract-ocr-eng)
read -r _ _ deu < <(installed tesseract-ocr-deu)

cat >"$notices" <<TEXT
Third-party notices for vantor-ocr for Windows x64

vantor-ocr itself is under the Apache License 2.0 (LICENSE.txt). This package also holds
the components below, each under its own copyright and licence. Each is named with the
version it holds and the Debian source package it was built from or taken from, followed by
that package's copyright file, which states the licence. Where such a file refers to
/usr/share/common-licenses/Apache-2.0, the full text is LICENSE.txt in this folder; the other
licence texts it refers to follow at the end of this file.

TEXT
component "Tesseract OCR" "$(upstream "$tesseract")" "tesseract $tesseract" \
    "tesseract55.dll (with one change of vantor-ocr's to the LSTM's random seed; VERSIONS.txt), tessdata/pdf.ttf" \
    "$(source_copyright tesseract "$tesseract")"
component "Leptonica" "$(upstream "$leptonica")" "leptonlib $leptonica" "leptonica-1.85.0.dll" \
    "$(source_copyright leptonlib "$leptonica")"
component "LibTIFF" "$(upstream "$tiff")" "tiff $tiff" "linked into leptonica-1.85.0.dll" \
    "$(source_copyright tiff "$tiff")"
component "libpng" "$(upstream "$png")" "libpng1.6 $png" "linked into leptonica-1.85.0.dll" \
    "$(source_copyright libpng1.6 "$png")"
component "libjpeg-turbo" "$(upstream "$jpeg")" "libjpeg-turbo $jpeg" \
    "linked into leptonica-1.85.0.dll and vantor-ocr-render.exe" \
    "$(source_copyright libjpeg-turbo "$jpeg")"
component "zlib" "$(upstream "$zlib")" "$zlib_source $zlib" \
    "linked into leptonica-1.85.0.dll and vantor-ocr-render.exe" \
    "$(cat /usr/share/doc/libz-mingw-w64-dev/copyright)"
component "qpdf" "$(upstream "$qpdf")" "qpdf $qpdf" \
    "linked into vantor-ocr-render.exe (reading and writing PDF files)" \
    "$(source_copyright qpdf "$qpdf")"
component "Tesseract trained data (deu, eng, osd)" "$(upstream "$lang")" "$lang_source $lang" \
    "tessdata/deu.traineddata, tessdata/eng.traineddata, tessdata/osd.traineddata" \
    "$(cat /usr/share/doc/tesseract-ocr-eng/copyright)"
component "MinGW-w64 runtime" "$(upstream "$crt")" "$crt_source $crt" \
    "linked into vantor-ocr.exe and both DLLs (C runtime start-up and support code, winpthreads)" \
    "$(cat /usr/share/doc/mingw-w64-x86-64-dev/copyright)"
component "GCC runtime libraries (libgcc, libstdc++)" "$(upstream "${gcc_binary%%+*}")" \
    "$gcc_source $gcc" "linked into vantor-ocr.exe and both DLLs" \
    "$(cat /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright)"

# The common licence texts the copyright files refer to, each once.
{
    printf '%s\n' "================================================================================"
    printf 'Licence texts referred to above\n'
    printf '%s\n\n' "================================================================================"
} >>"$notices"
for path in $(sort -u "$referenced"); do
    [ "$path" = /usr/share/common-licenses/Apache-2.0 ] && continue
    [ -f "$path" ] || continue
    file=$(readlink -f "$path")
    grep -qxF "$file" "$referenced.seen" 2>/dev/null && continue
    echo "$file" >>"$referenced.seen"
    {
        printf '%s\n' "--------------------------------------------------------------------------------"
        printf '%s\n' "$path"
        printf '%s\n\n' "--------------------------------------------------------------------------------"
        cat "$file"
        printf '\n'
    } >>"$notices"
done
rm -f "$referenced.seen"

cat >"$out/VERSIONS.txt" <<TEXT
What the files of this package hold

The DLLs carry the file names vantor-ocr.exe loads, not the names of the versions inside:

tesseract55.dll
    Tesseract OCR $(upstream "$tesseract"), built from Debian's source package tesseract
    $tesseract, with one change of vantor-ocr's: the seed of the random numbers the LSTM puts
    beyond a line's edges is reduced before it is cut to 32 bits, so that Windows recognises
    exactly as Linux does. Legacy engine included; no OpenMP.
leptonica-1.85.0.dll
    Leptonica $(upstream "$leptonica") (Debian's leptonlib $leptonica), with LibTIFF $(upstream "$tiff"),
    libpng $(upstream "$png"), libjpeg-turbo $(upstream "$jpeg") and zlib $(upstream "$zlib") linked in.
    Reads BMP, PNM, SPIX, PNG, JPEG and TIFF; not GIF, WebP or JPEG 2000.
vantor-ocr-render.exe
    Reads and writes PDF files with qpdf $(upstream "$qpdf") (Debian's qpdf $qpdf, its own
    crypto, no external crypto library), libjpeg-turbo $(upstream "$jpeg") and zlib $(upstream "$zlib"),
    linked in. Rasterising a PDF page that is not one stored image needs Ghostscript
    (gswin64c.exe) or poppler's pdftoppm.exe on the PATH.
tessdata/deu.traineddata, tessdata/eng.traineddata
    Tesseract's trained data from Debian's tesseract-ocr-deu $deu and tesseract-ocr-eng
    $lang (source package $lang_source).
vantor-ocr.exe and both DLLs
    Built with MinGW-w64 $(upstream "$crt") and GCC $(upstream "${gcc_binary%%+*}") (Debian's $gcc_source $gcc); the
    C and C++ runtimes are linked in, so the DLLs import only Windows system DLLs and each
    other.
TEXT
echo "$notices"
