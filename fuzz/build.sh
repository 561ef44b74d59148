#!/usr/bin/env bash
# Builds the fuzz targets into build/fuzz (clang-14, -m32, ASan + UBSan + libFuzzer), from the
# working tree's filter and stand-in kernel.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build build/fuzz
