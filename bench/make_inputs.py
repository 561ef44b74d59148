#!/usr/bin/python3
"""Writes the benchmark's input files with astropy, and the sums that the benchmark's
readers must reproduce (computed here by numpy, independently of the filter).

Usage: make_inputs.py DIR   (files that already exist with the recorded size are kept)
"""
import json
import os
import sys

import numpy as np
from astropy.io import fits

SIDE = 8192
TABLE_BYTES = 200 * 1024 * 1024
EXTENSIONS = 2000
# The host's info of many pages: n + 1 fltInfo calls, each walking the whole file.
HOST_EXTENSIONS = (1000, 5000)


def pattern(shape, dtype, seed):
    """Samples that differ from row to row and use the type's whole range, negatives too."""
    rows = np.arange(shape[0], dtype=np.uint64)[:, None]
    cols = np.arange(shape[1], dtype=np.uint64)[None, :]
    mixed = (rows * np.uint64(2654435761) + cols * np.uint64(40503) + np.uint64(seed)) \
        * np.uint64(0x9E3779B1)
    bits = np.dtype(dtype).itemsize * 8
    return (mixed >> np.uint64(64 - bits)).astype(np.dtype("u%d" % (bits // 8))).view(dtype)


def write_images(folder, expected):
    for dtype, bits in ((np.uint8, 8), (np.int16, 16), (np.int32, 32)):
        name = "image%d.fits" % bits
        data = pattern((SIDE, SIDE), dtype, bits)
        total = int(data.astype(np.int64).sum())  # of the samples' values, as read
        expected[name] = {"width": SIDE, "height": SIDE, "bits": bits, "sum": total,
                          "hdus": 1, "pages": 1}
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            fits.PrimaryHDU(data).writeto(path)


def write_extensions(folder, expected, count=EXTENSIONS):
    name = "extensions%d.fits" % count
    expected[name] = {"hdus": count + 1, "pages": count + 1}
    path = os.path.join(folder, name)
    if os.path.exists(path):
        return
    hdus = [fits.PrimaryHDU(pattern((16, 16), np.int16, 0))]
    for k in range(count):
        # Small images of a few sizes, so that data areas of one and of two blocks alternate.
        side = 16 + (k % 3) * 16
        hdus.append(fits.ImageHDU(pattern((side, side), np.int16, k + 1)))
    fits.HDUList(hdus).writeto(path)


def write_table(folder, expected):
    name = "table.fits"
    expected[name] = {"hdus": 3, "pages": 2}
    path = os.path.join(folder, name)
    if os.path.exists(path):
        return
    row_bytes = 64
    rows = TABLE_BYTES // row_bytes
    cells = np.arange(rows * 16, dtype=np.int32).reshape(rows, 16)
    table = fits.BinTableHDU.from_columns([fits.Column(name="cells", format="16J", array=cells)])
    hdus = [fits.PrimaryHDU(pattern((1024, 1024), np.int16, 7)), table,
            fits.ImageHDU(pattern((64, 64), np.int16, 8))]
    fits.HDUList(hdus).writeto(path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    expected = {}
    write_images(folder, expected)
    write_extensions(folder, expected)
    for count in HOST_EXTENSIONS:
        write_extensions(folder, expected, count)
    write_table(folder, expected)
    with open(os.path.join(folder, "expected.json"), "w") as out:
        json.dump(expected, out, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
