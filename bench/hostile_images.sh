#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Hostile images against the tool: for each input, the tool's exit code, its standard-error
# line, wall time and peak memory; the tesseract command on the same file for comparison.
#
#   bash bench/hostile_images.sh
#
# The inputs are made here: a complete PNG whose header declares 60000 x 60000 grey pixels
# (3.6 MB of compressed zero rows), header-only PNG and TIFF files, truncated PNG, TIFF and
# JPEG pages, files of zero and absurd dimensions, random bytes, and TIFF files of many
# directories: 100 000 that overlap in 640 KB, 305 836 of 65 535 entries each that overlap in
# 2.5 MB, and 145 635 one-entry directories back to back in 2.5 MB (valid, if pointless).
# For the TIFF files, first the time of EncodedPageCount and of the first page's load in
# this process (build/bench/page_count).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
bash scripts/setup.sh python3 time
[ -x "$build/bin/vantor-ocr" ] && [ -x "$build/bench/page_count" ] || {
    cmake -S . -B "$build" >/dev/null &&
        cmake --build "$build" -j"$(nproc)" --target vantor_ocr_tool page_count >/dev/null
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" testdata/phototest.tif <<'PY'
import os, random, struct, sys, zlib
work, page = sys.argv[1], sys.argv[2]

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def png(width, height, depth=8, colour=0, idat=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    body = chunk(b"IHDR", header) + (chunk(b"IDAT", idat) if idat else b"")
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IEND", b"")

def tiff(width, height):
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1),
               (273, 4, 4096), (277, 3, 1), (278, 4, height), (279, 4, width)]
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        out += struct.pack("<HHII", tag, kind, 1, value)
    return out + struct.pack("<I", 0)

def write(name, data):
    with open(os.path.join(work, name), "wb") as f:
        f.write(data)

# 60000 rows of a filter byte and 60000 zero pixels, compressed as a stream.
compressor = zlib.compressobj(9)
row = bytes(60001)
idat = b"".join(compressor.compress(row) for _ in range(60000)) + compressor.flush()
write("bomb-60000x60000.png", png(60000, 60000, idat=idat))
write("header-only-60000x60000.png", png(60000, 60000))
write("header-only-640x480.png", png(640, 480))
write("zero-width.png", png(0, 480))
write("absurd-2^31-1.png", png(2**31 - 1, 2**31 - 1))
write("header-only-100000x100000.tif", tiff(100000, 100000))
small = zlib.compress(b"".join(b"\x00" + bytes([255]) * 64 for _ in range(64)))
good = png(64, 64, idat=small)
write("truncated.png", good[: len(good) // 2])
data = open(page, "rb").read()
write("truncated.tif", data[: len(data) // 2])
write("truncated.jpg", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
      b"\xff\xc0\x00\x0b\x08\x00\x40\x00\x40\x01\x01\x11\x00")
random.seed(20261214)
write("random.bin", bytes(random.getrandbits(8) for _ in range(65536)))

def overlapping_tiff(size, directories=None):
    # Directory i takes the 6 bytes at 8 + 6 i for its entry count (2 bytes) and, 12 bytes
    # per entry further on, bytes 2 to 5 of directory i + 2 * entries for its link (4 bytes):
    # every directory's entries run over the 2 * entries directories after it.
    cells = (size - 8) // 6
    entries = 65535 if directories is None else (cells - directories) // 2
    directories = directories or cells - 2 * entries
    out = bytearray(size)
    out[0:8] = b"II*\x00" + struct.pack("<I", 8)
    for i in range(directories):
        at = 8 + 6 * i
        out[at:at + 2] = struct.pack("<H", entries)
        link = at + 2 + 12 * entries
        out[link:link + 4] = struct.pack("<I", at + 6 if i + 1 < directories else 0)
    return bytes(out)

def chained_tiff(size):
    # One-entry directories (an ImageWidth of 16) back to back, each linked to the next.
    count = (size - 8) // 18
    out = bytearray(b"II*\x00" + struct.pack("<I", 8))
    for i in range(count):
        link = 8 + 18 * (i + 1) if i + 1 < count else 0
        out += struct.pack("<HHHIII", 1, 256, 4, 1, 16, link)
    return bytes(out + bytes(size - len(out)))

write("overlap-100000-640k.tif", overlapping_tiff(640 * 1024, 100000))
write("overlap-2.5m.tif", overlapping_tiff(5 * 1024 * 1024 // 2))
write("chained-2.5m.tif", chained_tiff(5 * 1024 * 1024 // 2))
PY

page_count=$(cd "$build" && pwd)/bench/page_count
(cd "$work" && "$page_count" *.tif 2>/dev/null)
echo

printf '%-30s %4s %8s %9s  %s\n' input exit seconds peak_MB "message (tool) / tesseract seconds, MB"
for file in "$work"/*; do
    name=$(basename "$file")
    set +e
    /usr/bin/time -f '%e %M' -o "$work/.t" "$build/bin/vantor-ocr" "$file" "$work/.out" 2>"$work/.err"
    code=$?
    set -e
    read -r seconds kb < <(tail -n 1 "$work/.t")
    message=$(tr -d '\r' <"$work/.err" | head -c 100)
    /usr/bin/time -f '%e %M' -o "$work/.t" timeout 120 tesseract "$file" - -l deu+eng --oem 1 \
        --psm 3 --dpi 300 tsv >/dev/null 2>&1 || true
    read -r cli_seconds cli_kb < <(tail -n 1 "$work/.t")
    printf '%-30s %4s %8s %9s  %s / %s s, %s MB\n' "$name" "$code" "$seconds" \
        "$((kb / 1024))" "${message:-"(words written)"}" "$cli_seconds" "$((cli_kb / 1024))"
    rm -f "$work/.out"
done
