#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test vantor-ocr, and any further
# packages named as arguments (bash scripts/setup.sh [package...]); installs only what is
# missing.
# Tesseract and Leptonica -dev packages provide the C headers' prototypes only;
# the library loads both at run time and links neither.
set -euo pipefail

packages=(
  g++ cmake make pkg-config clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtesseract-dev libleptonica-dev libtesseract5 liblept5
  tesseract-ocr tesseract-ocr-deu tesseract-ocr-eng
  valgrind
  clang libclang-rt-14-dev
  lintian dpkg-dev man-db file
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
