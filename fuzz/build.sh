#!/usr/bin/env bash
# Builds the fuzz targets into build/fuzz (clang-14, -m32, ASan + UBSan + libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
# The stand-in kernel as committed, so that work in progress on it does not move the fuzzing.
kernel=$PWD/build/fuzz/quorril-committed
if git rev-parse --verify -q HEAD >/dev/null; then
  rm -rf "$kernel" && mkdir -p "$kernel"
  git archive HEAD quorril | tar -x -C "$kernel" --strip-components=1
else
  kernel=$PWD/quorril
fi
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=None -DKERNEL_DIR="$kernel" >/dev/null
cmake --build build/fuzz
