#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Hostile images against the tool: for each input, the tool's exit code, its standard-error
# line, wall time and peak memory; the tesseract command on the same file for comparison.
#
#   bash bench/hostile_images.sh
#
# The inputs are made here: a complete PNG whose header declares 60000 x 60000 grey pixels
# (3.6 MB of compressed zero rows), header-only PNG and TIFF files, truncated PNG, TIFF and
# JPEG pages, files of zero and absurd dimensions, and random bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
bash scripts/setup.sh python3 time
[ -x "$build/bin/vantor-ocr" ] || { cmake -S . -B "$build" >/dev/null && cmake --build "$build" -j"$(nproc)" --target vantor_ocr_tool >/dev/null; }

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
PY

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
