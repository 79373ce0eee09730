#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cross-builds Windows x64 DLLs of Tesseract and Leptonica from Debian's source packages with
# MinGW-w64, for the tool's Windows runtime folder, and caches them outside the clone.
#
#   bash scripts/build-windows-libs.sh
#
# Prints, as the last line of standard output, the folder that holds the result (progress
# goes to standard error):
#   <folder>/bin/tesseract55.dll       Tesseract from Debian's source package (5.3.0 today):
#                                      legacy engine kept; no OpenMP, training tools, curl or
#                                      libarchive; one fix of ours, so that it recognises
#                                      exactly as on Linux (the LSTM's random seed, below)
#   <folder>/bin/leptonica-1.85.0.dll  Leptonica from Debian's source package (1.82.0 today),
#                                      with zlib, libpng, libjpeg-turbo and libtiff linked in:
#                                      reads BMP, PNM, SPIX, PNG, JPEG and TIFF; not GIF,
#                                      WebP or JPEG 2000
#   <folder>/qpdf/include/qpdf/        qpdf's headers, from Debian's source package (11.3.0
#   <folder>/qpdf/lib/libqpdf.a        today): a static library with its native crypto (no
#                                      external crypto library), for the PDF layer
#   <folder>/qpdf/lib/libjpeg.a        libjpeg-turbo and zlib, static, which qpdf needs after
#   <folder>/qpdf/lib/libz.a           it on the link line
#   <folder>/build-info.txt            source versions, compiler, sizes, each DLL's imports
#                                      and the seconds each package took
# The file names are the ones the tool loads, whatever version the DLLs hold; Tesseract's
# import table names Leptonica's DLL, so it is built under that name. Both DLLs carry a
# static C and C++ runtime: they import only Windows system DLLs and each other. qpdf is built
# with the same compiler and runtime rules, so a program linked with it imports nothing more.
#
# <folder> is ${VANTOR_OCR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantor-ocr}/windows-libs/<key>,
# <key> a hash of the source package versions, the MinGW-w64 compiler and zlib packages, this
# script (less its comment lines) and the cross toolchain file (key.txt in the folder spells
# it out). A folder that
# exists is used as it is; otherwise the sources are fetched with apt-get source (kept in
# windows-libs/sources), unpacked with Debian's patches, and built in a temporary folder.
# Concurrent runs wait for each other. About 12 minutes with two cores on a busy machine, of
# which qpdf takes 3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
recipe=$root/scripts/build-windows-libs.sh
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake

tesseract_dll=tesseract55
leptonica_dll=leptonica-1.85.0
source_packages=(tesseract leptonlib tiff libpng1.6 libjpeg-turbo qpdf)
mingw=/usr/x86_64-w64-mingw32
jobs=$(nproc)

log() { printf '%s\n' "$*" >&2; }

bash "$root/scripts/setup.sh" --deb-src g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    libz-mingw-w64-dev dpkg-dev patch xz-utils bzip2 >&2

cache=${VANTOR_OCR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantor-ocr}/windows-libs
sources=$cache/sources
mkdir -p "$sources"
exec 9>"$cache/.lock"
flock 9

# The newest version of a source package whose files are here or can be fetched (the index
# may name a version its mirror no longer serves). Prints the version.
fetch_source() {
    local package=$1 version
    for version in $(apt-cache showsrc --only-source "$package" | sed -n 's/^Version: //p' |
        sort -u | sort -r -V); do
        if [ -f "$sources/${package}_${version#*:}.dsc" ]; then
            echo "$version"
            return
        fi
        if (cd "$sources" && apt-get source --download-only -qq "$package=$version") \
            >/dev/null 2>&1; then
            # The test-data archive that comes with Tesseract is not needed.
            rm -f "$sources/${package}_"*.orig-test.tar.*
            echo "$version"
            return
        fi
    done
    log "no source of $package could be fetched (is a deb-src entry configured?)"
    return 1
}

declare -A versions
key_text=""
for package in "${source_packages[@]}"; do
    versions[$package]=$(fetch_source "$package")
    key_text+="$package ${versions[$package]}"$'\n'
done
key_text+="$(dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix \
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)"$'\n'
# Comments are no part of the recipe: editing them does not rebuild.
key_text+="recipe $(grep -v '^ *#' "$recipe" | sha256sum | cut -c1-16)"$'\n'
key_text+="toolchain $(sha256sum <"$toolchain" | cut -c1-16)"$'\n'
key=$(printf "%s" "$key_text" | sha256sum | cut -c1-16)
out=$cache/$key

if [ -f "$out/bin/$tesseract_dll.dll" ] && [ -f "$out/bin/$leptonica_dll.dll" ] &&
    [ -f "$out/qpdf/lib/libqpdf.a" ]; then
    log "Windows DLLs from the cache: $out"
    echo "$out"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-windows-libs.XXXXXX")
trap 'log "failed; the work folder is kept for its logs: $work"' ERR
prefix=$work/prefix
log "Building the Windows DLLs in $work (key $key)"

# Unpacks a source package as Debian builds it: the upstream archive, the debian/ folder and
# the patches of debian/patches/series in order.
unpack() {
    local package=$1 version=${versions[$1]#*:} dir=$work/src/$1 line name level
    local upstream=${version%-*}
    mkdir -p "$dir"
    # The upstream archive, not the signature that may lie beside it (.asc).
    tar -xf "$(ls "$sources/${package}_${upstream}".orig.tar.* | grep -v '\.asc$')" -C "$dir" \
        --strip-components=1
    tar -xf "$(ls "$sources/${package}_${version}".debian.tar.*)" -C "$dir"
    if [ -f "$dir/debian/patches/series" ]; then
        while read -r line; do
            line=${line%%#*}
            [ -n "${line// /}" ] || continue
            read -r name level <<<"$line"
            patch -s -d "$dir" "${level:--p1}" <"$dir/debian/patches/$name"
        done <"$dir/debian/patches/series"
    fi
}

# The project's cross toolchain, searching the libraries built here too; try_run() would
# need Wine, and nothing here needs it.
cat >"$work/toolchain.cmake" <<EOF
include("$toolchain")
list(APPEND CMAKE_FIND_ROOT_PATH "$prefix")
unset(CMAKE_CROSSCOMPILING_EMULATOR)
EOF

# Names the DLLs as the tool loads them before anything links against them (MinGW would
# prefix "lib"), and mends two link lines; included after each project() call.
cat >"$work/project-include.cmake" <<EOF
set(CMAKE_SHARED_LIBRARY_PREFIX "")
# Functions keep the policies of their definition: linking a target of another directory.
cmake_policy(SET CMP0079 NEW)
function(vantor_leptonica_dll)
    set_target_properties(leptonica PROPERTIES OUTPUT_NAME "$leptonica_dll")
    # The static libtiff needs libjpeg and zlib after it on the link line.
    target_link_libraries(leptonica \${JPEG_LIBRARIES} \${ZLIB_LIBRARIES})
endfunction()
function(vantor_tesseract_dll)
    set_target_properties(libtesseract PROPERTIES OUTPUT_NAME "$tesseract_dll")
    # MinGW ships libws2_32.a; the file system is case-sensitive.
    get_target_property(libraries libtesseract LINK_LIBRARIES)
    list(TRANSFORM libraries REPLACE "^Ws2_32\$" "ws2_32")
    set_target_properties(libtesseract PROPERTIES LINK_LIBRARIES "\${libraries}")
endfunction()
if(PROJECT_NAME STREQUAL "leptonica")
    cmake_language(DEFER DIRECTORY "\${CMAKE_SOURCE_DIR}" CALL vantor_leptonica_dll)
elseif(PROJECT_NAME STREQUAL "tesseract")
    cmake_language(DEFER DIRECTORY "\${CMAKE_SOURCE_DIR}" CALL vantor_tesseract_dll)
endif()
EOF

zlib=(-DZLIB_LIBRARY="$mingw/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw/include")

# Configures, builds and (without a target) installs one package; the output goes to a log
# that is shown when a step fails.
build() {
    local package=$1 target=$2 begun=$SECONDS
    shift 2
    local dir=$work/build/$package logfile=$work/build/$package.log
    log "  $package"
    mkdir -p "$dir"
    if ! {
        cmake -S "$work/src/$package" -B "$dir" -G "Unix Makefiles" \
            -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$prefix" "$@" &&
            if [ -n "$target" ]; then
                cmake --build "$dir" -j"$jobs" --target "$target"
            else
                cmake --build "$dir" -j"$jobs" && cmake --install "$dir"
            fi
    } >"$logfile" 2>&1; then
        tail -n 40 "$logfile" >&2
        log "building $package failed; log: $logfile"
        return 1
    fi
    timings+="$package $((SECONDS - begun)) s"$'\n'
}

started=$SECONDS
timings=""
for package in "${source_packages[@]}"; do
    unpack "$package"
done

# The LSTM fills the cells beyond a line image's edges with numbers from std::minstd_rand,
# seeded with a 64-bit value. Its result type is unsigned long on Linux (64 bits) and unsigned
# int on Windows (32 bits), so on Windows the seed lost its high bits before the engine reduced
# it modulo 2^31 - 1, and the same page got other confidences and even other words. Reduced
# first, the seed gives the engine the same state on both platforms, and Linux's results.
patch -s -d "$work/src/tesseract" -p1 <<'EOF'
--- a/src/ccutil/helpers.h
+++ b/src/ccutil/helpers.h
@@ -62,7 +62,7 @@
 public:
   // Sets the seed to the given value.
   void set_seed(uint64_t seed) {
-    e.seed(seed);
+    e.seed(static_cast<std::minstd_rand::result_type>(seed % std::minstd_rand::modulus));
   }
   // Sets the seed using a hash of a string.
   void set_seed(const std::string &str) {
EOF

# qpdf asks its configuration checks to link Advapi32, which MinGW ships as libadvapi32.a: on a
# case-sensitive file system every check failed, and with them the header checks that the
# build relies on (stdint.h among them).
sed -i 's/CMAKE_REQUIRED_LIBRARIES Advapi32)/CMAKE_REQUIRED_LIBRARIES advapi32)/' \
    "$work/src/qpdf/CMakeLists.txt"
grep -q 'CMAKE_REQUIRED_LIBRARIES advapi32)' "$work/src/qpdf/CMakeLists.txt"

build libjpeg-turbo "" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
# qpdf for the PDF layer: static, its own crypto, the static libjpeg above and zlib (pkg-config
# would offer the build machine's libraries: it is kept out). Only the library is built.
build qpdf libqpdf -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_DOC=OFF \
    -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON -DPKG_CONFIG_EXECUTABLE=/bin/false \
    -DZLIB_H_PATH="$mingw/include" -DZLIB_LIB_PATH="$mingw/lib/libz.a" \
    -DLIBJPEG_H_PATH="$prefix/include" -DLIBJPEG_LIB_PATH="$prefix/lib/libjpeg.a"
grep -q 'Native crypto enabled: ON' "$work/build/qpdf.log"
grep -q 'Default crypto: native' "$work/build/qpdf.log"
grep -q '^#define HAVE_STDINT_H 1' "$work/build/qpdf/libqpdf/qpdf/qpdf-config.h"
build libpng1.6 "" "${zlib[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
build tiff "" "${zlib[@]}" -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
    -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF \
    -Dzlib=ON -Dpixarlog=ON -Dlibdeflate=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF \
    -Dlerc=OFF -DCMAKE_REQUIRE_FIND_PACKAGE_JPEG=ON -DCMAKE_REQUIRE_FIND_PACKAGE_ZLIB=ON
grep -q '^#define JPEG_SUPPORT 1' "$prefix/include/tiffconf.h"
grep -q '^#define ZIP_SUPPORT 1' "$prefix/include/tiffconf.h"

# A codec that is not found fails the build instead of leaving a format out.
build leptonlib "" "${zlib[@]}" -DBUILD_SHARED_LIBS=ON -DSW_BUILD=OFF -DBUILD_PROG=OFF \
    -DCMAKE_PROJECT_INCLUDE="$work/project-include.cmake" \
    -DCMAKE_REQUIRE_FIND_PACKAGE_ZLIB=ON -DCMAKE_REQUIRE_FIND_PACKAGE_PNG=ON \
    -DCMAKE_REQUIRE_FIND_PACKAGE_JPEG=ON -DCMAKE_REQUIRE_FIND_PACKAGE_TIFF=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
for codec in JPEG PNG TIFF Z; do
    grep -q "^#define HAVE_LIB$codec 1" "$work/build/leptonlib/src/config_auto.h"
done

# -march=native would tie the generic dot product to the build machine's processor.
build tesseract libtesseract -DBUILD_SHARED_LIBS=ON -DSW_BUILD=OFF -DOPENMP_BUILD=OFF \
    -DBUILD_TRAINING_TOOLS=OFF -DDISABLE_CURL=ON -DDISABLE_ARCHIVE=ON \
    -DDISABLED_LEGACY_ENGINE=OFF -DENABLE_LTO=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
    -DLeptonica_DIR="$prefix/lib/cmake/leptonica" \
    -DCMAKE_PROJECT_INCLUDE="$work/project-include.cmake" \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON

staging=$cache/.$key.partial
rm -rf "$staging"
mkdir -p "$staging/bin"
cp "$prefix/bin/$leptonica_dll.dll" "$staging/bin/"
cp "$(find "$work/build/tesseract" -name "$tesseract_dll.dll" | head -n 1)" "$staging/bin/"
x86_64-w64-mingw32-strip --strip-unneeded "$staging/bin/"*.dll
mkdir -p "$staging/qpdf/include/qpdf" "$staging/qpdf/lib"
cp "$work/src/qpdf/include/qpdf/"*.h "$work/src/qpdf/include/qpdf/"*.hh "$staging/qpdf/include/qpdf/"
cp "$work/build/qpdf/libqpdf/libqpdf.a" "$prefix/lib/libjpeg.a" "$mingw/lib/libz.a" \
    "$staging/qpdf/lib/"
x86_64-w64-mingw32-strip --strip-debug "$staging/qpdf/lib/"*.a
printf '%s' "$key_text" >"$staging/key.txt"
{
    printf '%s' "$key_text"
    echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) in $((SECONDS - started)) s"
    for dll in "$staging/bin/"*.dll; do
        echo "$(basename "$dll") $(stat -c %s "$dll") bytes, imports:" \
            $(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\tDLL Name: //p')
    done
    for library in "$staging/qpdf/lib/"*.a; do
        echo "qpdf/lib/$(basename "$library") $(stat -c %s "$library") bytes"
    done
    printf '%s' "$timings"
} >"$staging/build-info.txt"
rm -rf "$out"
mv "$staging" "$out"
trap - ERR
rm -rf "$work"
log "Windows DLLs built in $((SECONDS - started)) s: $out"
echo "$out"
