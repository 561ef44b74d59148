#!/usr/bin/env bash
# The benchmark, in one command: builds the filter and the benchmark (build/bench), the
# CFITSIO peers, makes the inputs (build/bench-data, about 1.1 GiB, kept between runs) and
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
cmake --build "$build" -j "$(nproc)" --target fltfits_bench quorril-fits png_settings
# The host's peers in the conversion groups, Debian's fitspng and stiff: installed here when
# run as root, else their groups are left out.
for peer in fitspng stiff; do
  if ! command -v "$peer" >/dev/null && [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$peer" >/dev/null
  fi
done
for peer in cfitsio_read cfitsio_list; do
  gcc -O2 -Wall -I bench -o "$build/$peer" "bench/cfitsio/$peer.c" -lcfitsio
done
/usr/bin/python3 bench/make_inputs.py build/bench-data
/usr/bin/python3 bench/run.py --build "$build" --data build/bench-data \
  --out build/bench-data/results.md "$@"
