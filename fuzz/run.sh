#!/usr/bin/env bash
# Runs the four fuzz targets side by side for SECONDS each (default 60) and fails on any
# finding. Corpora grow under OUT/corpus/TARGET (OUT is $FUZZ_OUT, default build/fuzz/run),
# seeded from tests/data/hostile and tests/data/sample.fits with a dictionary of FITS
# keywords; findings land in OUT/findings/TARGET, logs in OUT/TARGET.log.
#
#   bash fuzz/run.sh                                  # the time-boxed run of the test command
#   FUZZ_OUT=build/fuzz-long bash fuzz/run.sh 1800    # a long run: 30 minutes per target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=${FUZZ_OUT:-build/fuzz/run}
targets=(fuzz_info_load fuzz_header_reader fuzz_save_roundtrip fuzz_host_readers)
bash fuzz/build.sh >/dev/null
# The run keeps its own copy of the programs, so a rebuild does not touch a run going on.
mkdir -p "$out/bin"
for target in "${targets[@]}"; do cp build/fuzz/$target "$out/bin/"; done
seeds=$out/seeds
# Findings stay until they are removed by hand, once each is a hostile file and fixed.
rm -rf "$seeds" && mkdir -p "$seeds"
cp tests/data/hostile/*.fits tests/data/sample.fits "$seeds/"
# The host's target reads a first byte that chooses the reader (0 units, 1 PNG, 2 TIFF,
# 3 PGM): the FITS seeds behind a 0, and a small picture of each format behind its number.
host_seeds=$out/host-seeds
rm -rf "$host_seeds" && mkdir -p "$host_seeds"
for f in "$seeds"/*.fits; do { printf '\0'; cat "$f"; } >"$host_seeds/$(basename "$f")"; done
/usr/bin/python3 - "$host_seeds" <<'PICTURES'
import io, sys
from PIL import Image
grey = Image.frombytes("L", (5, 3), bytes(range(0, 150, 10)))
wide = Image.frombytes("I;16", (4, 2), bytes(range(16)))
words = Image.frombytes("I", (3, 5), bytes(range(60)))
for number, name, picture, kind, extra in [
        (1, "grey.png", grey, "PNG", {}), (1, "wide.png", wide, "PNG", {}),
        (2, "grey.tif", grey, "TIFF", {}), (2, "wide.tif", wide, "TIFF", {}),
        (2, "words.tif", words, "TIFF", {"tiffinfo": {274: 6}}),
        (2, "words-deflate.tif", words, "TIFF", {"compression": "tiff_adobe_deflate",
                                                 "tiffinfo": {317: 2}}),
        (2, "words-lzw.tif", words, "TIFF", {"compression": "tiff_lzw", "tiffinfo": {317: 2}}),
        (2, "words-packbits.tif", words, "TIFF", {"compression": "packbits"}),
        (3, "grey.pgm", grey, "PPM", {})]:
    data = io.BytesIO()
    picture.save(data, format=kind, **extra)
    open(sys.argv[1] + "/" + name, "wb").write(bytes([number]) + data.getvalue())
open(sys.argv[1] + "/maxval.pgm", "wb").write(b"\3P5 2 2 4095\n" + bytes(8))
PICTURES
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target" "$out/findings/$target"
  extra=()
  # The save target reads parameters, not FITS files: it starts from its own corpus only.
  [ "$target" = fuzz_info_load ] || [ "$target" = fuzz_header_reader ] && extra=(-dict=fuzz/fits.dict "$seeds")
  [ "$target" = fuzz_host_readers ] && extra=(-dict=fuzz/fits.dict "$host_seeds")
  # CFITSIO (in its process) and the picture libraries allocate as a file says: a refused
  # allocation is an answer they handle, not a finding; address space is what bounds them.
  malloc=512 null=0
  [ "$target" = fuzz_host_readers ] && malloc=4000 null=1
  # -timeout: a hang; -rss_limit_mb and -malloc_limit_mb: a runaway allocation.
  ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32:allocator_may_return_null=$null \
    "$out/bin/$target" "$out/corpus/$target" "${extra[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=$malloc \
      -max_len=131072 -print_final_stats=1 \
      -artifact_prefix="$out/findings/$target/" >"$out/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
for target in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$target.log" | grep -o '[0-9]*$' || true)
  echo "fuzz: $target executed ${runs:-0} inputs in ${seconds} s, corpus $(ls "$out/corpus/$target" | wc -l) files"
done
if [ $failed -ne 0 ] || find "$out/findings" -type f | grep -q .; then
  echo "fuzz: FINDINGS, see $out/*.log and $out/findings/" >&2
  exit 1
fi
echo "fuzz: no findings"
