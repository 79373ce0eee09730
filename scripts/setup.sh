#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages needed to build, run and test vantor-ocr, and any further
# packages named as arguments (bash scripts/setup.sh [--deb-src] [package...]); installs only
# what is missing. --deb-src also makes Debian's source packages reachable for apt-get source:
# when apt knows no source package yet, it adds deb-src entries copied from the machine's own
# Debian entries (same mirrors and suites, type changed) and updates the package lists.
# Tesseract and Leptonica -dev packages provide the C headers' prototypes only;
# the library loads both at run time and links neither.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

if [ "${1:-}" = --deb-src ]; then
  shift
  if ! apt-cache showsrc --only-source tesseract 2>/dev/null | grep -q '^Version:'; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
        $SUDO tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
  fi
fi

packages=(
  g++ cmake make pkg-config clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libtesseract-dev libleptonica-dev libtesseract5 liblept5
  tesseract-ocr tesseract-ocr-deu tesseract-ocr-eng tesseract-ocr-osd
  qpdf libqpdf-dev poppler-utils libxml2-utils img2pdf ghostscript icc-profiles-free
  valgrind
  clang libclang-rt-14-dev
  lintian dpkg-dev man-db file
  openssh-server openssh-client parallel rsync iproute2
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
