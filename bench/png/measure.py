#!/usr/bin/python3
"""Measures zlib's level and strategy and PNG's row filters on grey pictures of the kinds
the host writes, against libpng's defaults, and the host's own modes beside them.

Usage: measure.py --tool PNG_SETTINGS --data DIR [--rounds N] [--out FILE]

DIR is the benchmark's input folder (bench/make_inputs.py): sky16.fits and sky8.fits (noise
and stars), smooth16.fits and smooth8.fits (smooth fields), and, made here, an 8-bit
preview of sky16.fits (0.5 to 99.5 %, as the host's percentile stretch). The sweep runs on
the middle 2048 x 2048 of each; the host's modes also on the whole 8192 x 8192. Each round
times every setting once, in alternating order; figures are medians over the rounds, the
encoder's time alone (libpng or the parallel encoder writing into a sink that counts bytes).
"""
import argparse
import os
import statistics
import subprocess

import numpy as np
from astropy.io import fits

KINDS = [("sky, 16 bits", "sky16.fits", 16), ("smooth, 16 bits", "smooth16.fits", 16),
         ("sky, 8 bits", "sky8.fits", 8), ("sky preview, 8 bits", None, 8),
         ("smooth, 8 bits", "smooth8.fits", 8)]
CROP = slice(3072, 5120)

SWEEP = ["libpng", "0,default,none"]
SWEEP += ["%d,default,%s" % (level, f) for level in (1, 2, 3, 4, 6)
          for f in ("none", "sub", "up", "paeth", "all")]
SWEEP += ["1,%s,%s" % (s, f) for s in ("rle", "huffman")
          for f in ("none", "sub", "up", "avg", "paeth", "all")]
SWEEP += ["mode:balanced", "mode:fast", "mode:small", "parallel:balanced:1",
          "parallel:fast:1", "parallel:small:1", "parallel:balanced:8"]
WHOLE = ["libpng", "mode:balanced", "parallel:balanced:1", "parallel:balanced:4",
         "parallel:balanced:8", "parallel:fast:8", "parallel:small:8"]


def samples(data, name):
    """The picture as the host holds it: 16-bit values as stored + 32768 (astropy's
    unsigned values of these BZERO = 32768 files), or the 8-bit preview of sky16.fits."""
    if name is not None:
        return fits.getdata(os.path.join(data, name))
    sky = fits.getdata(os.path.join(data, "sky16.fits")).astype(np.float64)
    low, high = np.percentile(sky, (0.5, 99.5))
    return np.floor(255 * np.clip((sky - low) / (high - low), 0, 1) + 0.5).astype(np.uint8)


def prepare(data):
    folder = os.path.join(data, "png")
    os.makedirs(folder, exist_ok=True)
    files = {}
    for kind, name, bits in KINDS:
        stem = os.path.join(folder, kind.replace(",", "").replace(" ", "-"))
        if not os.path.exists(stem + ".whole"):
            picture = samples(data, name)
            picture.tofile(stem + ".whole")
            np.ascontiguousarray(picture[CROP, CROP]).tofile(stem + ".crop")
        files[kind] = stem
    return files


def timed(tool, path, side, bits, settings, rounds):
    """{setting: (median seconds, bytes)} over rounds, every other round reversed."""
    times = {s: [] for s in settings}
    sizes = {}
    for r in range(rounds):
        order = settings if r % 2 == 0 else settings[::-1]
        out = subprocess.run([tool, path, str(side), str(side), str(bits), "1"] + order,
                             check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            setting, _, seconds, _, count = line.split()
            times[setting].append(float(seconds))
            sizes[setting] = int(count)
    return {s: (statistics.median(times[s]), sizes[s]) for s in settings}


def table(title, results, settings):
    kinds = list(results)
    lines = ["", title, "",
             "| setting | " + " | ".join(kinds) + " |",
             "|---|" + "---:|" * len(kinds)]
    for s in settings:
        cells = []
        for k in kinds:
            seconds, size = results[k][s]
            base_seconds, base_size = results[k]["libpng"]
            cells.append("%.0f ms, %.2f x faster, %+.1f %%" % (
                seconds * 1e3, base_seconds / seconds, 100.0 * (size / base_size - 1)))
        lines.append("| `%s` | %s |" % (s, " | ".join(cells)))
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--out")
    args = parser.parse_args()
    files = prepare(args.data)
    crops, wholes = {}, {}
    for kind, _, bits in KINDS:
        crops[kind] = timed(args.tool, files[kind] + ".crop", 2048, bits, SWEEP, args.rounds)
        wholes[kind] = timed(args.tool, files[kind] + ".whole", 8192, bits, WHOLE, args.rounds)
    lines = ["Encoder time and size against libpng's defaults (level 6, Z_FILTERED, each "
             "row's filter by least sum of magnitudes); medians of %d rounds." % args.rounds]
    lines += table("The middle 2048 x 2048:", crops, SWEEP)
    lines += table("The whole 8192 x 8192:", wholes, WHOLE)
    lines += ["", "| kind | libpng's defaults, whole picture |", "|---|---:|"]
    lines += ["| %s | %.0f ms, %d bytes |" % (k, seconds * 1e3, size)
              for k, (seconds, size) in ((k, wholes[k]["libpng"]) for k in wholes)]
    text = "\n".join(lines) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
