#!/usr/bin/env bash
# Peak memory and time of the host's conversions of the 8192 x 8192 16-bit benchmark image
# (and of the 32-bit one for its preview), each way and to each format, measured by GNU time
# as whole programs; fails when one peaks at 64 MiB or more.
#   bash bench/host_memory.sh [PROGRAM [OTHER_PROGRAM]]
# PROGRAM defaults to build/linux-i386's quorril-fits; OTHER_PROGRAM (another build's) is run
# beside it on the same inputs. The inputs come from bench/make_inputs.py (build/bench-data);
# the pictures to save are written from image16.fits by numpy and Pillow.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/linux-i386/tools/quorril-fits/quorril-fits}
other=${2:-}
data=build/bench-data
out=$(mktemp -d build/host-memory.XXXXXX)
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 bench/make_inputs.py "$data"
if [ ! -e "$data/picture16.pgm" ]; then
  /usr/bin/python3 - "$data" <<'PY'
import sys
import numpy as np
from astropy.io import fits
from PIL import Image
folder = sys.argv[1]
values = fits.getdata(folder + "/image16.fits").astype(np.int64) + 32768
values = np.flipud(values).astype(np.uint16)
Image.fromarray(values).save(folder + "/picture16.png")
Image.fromarray(values).save(folder + "/picture16.tif")
with open(folder + "/picture16.pgm", "wb") as f:
    f.write(b"P5\n%d %d\n65535\n" % (values.shape[1], values.shape[0]))
    f.write(values.astype(">u2").tobytes())
PY
fi
conversions=(
  "load $data/image16.fits OUT.png"
  "load $data/image16.fits OUT.png --top-down"
  "load $data/image16.fits OUT.tif"
  "load $data/image16.fits OUT.pgm"
  "load $data/image16.fits OUT.png --stretch minmax"
  "load $data/image16.fits OUT.png --stretch percentile"
  "load $data/image32.fits OUT.png --stretch percentile"
  "load $data/image32.fits OUT.tif"
  "save $data/picture16.png OUT.fits"
  "save $data/picture16.tif OUT.fits"
  "save $data/picture16.pgm OUT.fits"
  "save $data/picture16.pgm OUT.fits --bits 32"
)
status=0
printf '%-58s %10s %8s' "conversion" "peak MiB" "seconds"
[ -n "$other" ] && printf ' %10s %8s' "other MiB" "seconds"
echo
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f", kib / 1024 }'; }
measure() {  # PROGRAM CONVERSION: "peak-KiB seconds"
  local words=(${2//OUT/$out/converted})
  /usr/bin/time -f "%M %e" -o "$out/time" "$1" "${words[@]}" >/dev/null
  cat "$out/time"
}
for conversion in "${conversions[@]}"; do
  read -r kib seconds < <(measure "$program" "$conversion")
  printf '%-58s %10.1f %8s' "${conversion//$data\//}" "$(mib "$kib")" "$seconds"
  [ "$kib" -ge $((64 * 1024)) ] && status=1
  if [ -n "$other" ]; then
    read -r kib seconds < <(measure "$other" "$conversion")
    printf ' %10.1f %8s' "$(mib "$kib")" "$seconds"
  fi
  echo
done
[ $status -eq 0 ] && echo "every conversion under 64 MiB" || echo "a conversion reached 64 MiB"
exit $status
