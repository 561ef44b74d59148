#!/usr/bin/env bash
# Installs what the main job needs (scripts/setup.sh main), builds the filter and the host
# for i386, lists the pages of the shipped sample and converts its first page to PNG: once
# exactly, once as a preview for the eye.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh main
cmake --preset linux-i386 >/dev/null
cmake --build --preset linux-i386 -j "$(nproc)" --target quorril-fits >/dev/null
host=build/linux-i386/tools/quorril-fits/quorril-fits
"$host" info tests/data/sample.fits
"$host" load tests/data/sample.fits build/sample-page1.png --page 1
"$host" load tests/data/sample.fits build/sample-page1-preview.png --page 1 --stretch percentile
echo "wrote build/sample-page1.png (every 16-bit sample) and build/sample-page1-preview.png (8-bit, stretched)"
