#!/usr/bin/env bash
# The benchmark, in one command: builds the filter and the benchmark (build/bench), the
# CFITSIO peers, makes the inputs (build/bench-data, about 700 MiB, kept between runs) and
# runs every comparison side by side. Options go to run.py (--rounds N, --only WORD), after
# an optional first --build DIR (another build folder than build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
if [ "${1:-}" = "--build" ]; then
  build=$2
  shift 2
fi
bash scripts/setup.sh
cmake --preset linux-i386 -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fltfits_bench quorril-fits
for peer in cfitsio_read cfitsio_list; do
  gcc -O2 -Wall -I bench -o "$build/$peer" "bench/cfitsio/$peer.c" -lcfitsio
done
/usr/bin/python3 bench/make_inputs.py build/bench-data
/usr/bin/python3 bench/run.py --build "$build" --data build/bench-data \
  --out build/bench-data/results.md "$@"
