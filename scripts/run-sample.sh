#!/usr/bin/env bash
# Sets everything up, builds the i386 target, lists the pages of the shipped sample and
# converts its first page to PNG: once exactly, once as a preview for the eye.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 -j "$(nproc)" >/dev/null
host=build/linux-i386/tools/quorril-fits/quorril-fits
"$host" info tests/data/sample.fits
"$host" load tests/data/sample.fits build/sample-page1.png --page 1
"$host" load tests/data/sample.fits build/sample-page1-preview.png --page 1 --stretch percentile
echo "wrote build/sample-page1.png (every 16-bit sample) and build/sample-page1-preview.png (8-bit, stretched)"
