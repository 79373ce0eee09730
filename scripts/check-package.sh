#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages as Debian builds them (dpkg-buildflags' hardening flags) in
# build-package, checks them with lintian (errors fail), installs them on this machine with
# dpkg -i, uses what they installed (the tool on a sample page against the build tree's
# output, a pkg-config consumer and a find_package consumer, the manual page), and removes
# them with dpkg -r, also when a step fails. Needs root. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-package
packages=(libvantor-ocr0 libvantor-ocr-dev vantor-ocr)

bash scripts/setup.sh

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DVANTOR_OCR_WERROR=ON \
        -DVANTOR_OCR_BUILD_TESTS=OFF -DVANTOR_OCR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB)
debs=("$build"/packages/*.deb)
ls -l "${debs[@]}"

echo "== the tool recommends the renderers that rasterise PDF pages and the sRGB profile of PDF/A"
recommends=$(dpkg-deb -f "$build"/packages/vantor-ocr_*.deb Recommends)
[ "$recommends" = "ghostscript, poppler-utils, icc-profiles-free" ] || {
    echo "vantor-ocr recommends \"$recommends\"" >&2
    exit 1
}
echo "Recommends: $recommends"

echo "== lintian (errors fail; warnings and information are shown)"
lintian --fail-on error --display-info "${debs[@]}"

work=$(mktemp -d)
remove() {
    dpkg -r "${packages[@]}" || true
    rm -rf "$work"
}
trap remove EXIT
dpkg -i "${debs[@]}"

echo "== the installed tool's folder links to the system's files"
for name in libtesseract.so.5 liblept.so.5 tessdata; do
    link=/usr/libexec/vantor-ocr/$name
    [ -L "$link" ] && [ -e "$link" ] || { echo "$link: not a working link" >&2; exit 1; }
    echo "$link -> $(readlink "$link")"
done

echo "== the isolated engine's worker sits where the library and the tool look for it"
worker=/usr/libexec/vantor-ocr/vantor-ocr-worker
[ -x "$worker" ] || { echo "$worker: missing or not executable" >&2; exit 1; }
dpkg -S "$worker"

echo "== /usr/bin/vantor-ocr writes what the build tree's tool writes"
/usr/bin/vantor-ocr testdata/phototest.tif "$work/installed.txt"
"$build/bin/vantor-ocr" testdata/phototest.tif "$work/build-tree.txt"
cmp "$work/installed.txt" "$work/build-tree.txt"
echo "identical: $(wc -l <"$work/installed.txt") words"
/usr/bin/vantor-ocr-render testdata/phototest.tif "$work/installed.hocr" hocr
"$build/bin/vantor-ocr-render" testdata/phototest.tif "$work/build-tree.hocr" hocr
cmp "$work/installed.hocr" "$work/build-tree.hocr"
/usr/bin/vantor-ocr-render testdata/eurotext_turned.tif "$work/installed.osd" osd
grep -qx 'Rotate: 270' "$work/installed.osd"
echo "/usr/bin/vantor-ocr-render: the same hOCR, and the turned page's orientation"

echo "== consumers of the installed libvantor-ocr-dev"
tessdata=/usr/share/tesseract-ocr/5/tessdata
# pkg-config alone: the system's search path, nothing of the build tree.
# shellcheck disable=SC2046  # pkg-config's flags are meant to split
env -u PKG_CONFIG_PATH g++ -std=c++20 tests/consumer/consumer.cpp \
    $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs vantor-ocr) -o "$work/pkg-config-consumer"
"$work/pkg-config-consumer" "$tessdata" testdata/phototest.tif
cmake -S tests/consumer -B "$work/cmake-consumer" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer" "$tessdata" testdata/phototest.tif

for page in vantor-ocr vantor-ocr-render; do
    echo "== man $page renders without warnings"
    man -w "$page"
    MANWIDTH=80 man --warnings -l "$(man -w "$page")" >"$work/man.txt" 2>"$work/man-warnings.txt"
    if [ -s "$work/man-warnings.txt" ]; then
        cat "$work/man-warnings.txt" >&2
        exit 1
    fi
    grep -q '^SYNOPSIS' "$work/man.txt"
    echo "rendered: $(wc -l <"$work/man.txt") lines"
done

echo "== removing the packages"
trap - EXIT
remove
if dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -q 'ok installed'; then
    echo "packages still installed after dpkg -r" >&2
    exit 1
fi
echo "packages: built, lint-free of errors, installed, used and removed"
