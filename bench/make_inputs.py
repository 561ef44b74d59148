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


def sky_image(seed, background, noise, peak, top):
    """A night-sky exposure as cameras store it: noise around a background that slopes a
    little across the field, and 30,000 stars (gaussian, sigma 1.6 pixels) whose peaks
    follow a power law, the brightest saturated at top."""
    rng = np.random.RandomState(seed)
    image = np.empty((SIDE, SIDE), np.float32)
    ramp = np.linspace(-0.05, 0.05, SIDE, dtype=np.float32)
    for y in range(0, SIDE, 512):
        image[y:y + 512] = rng.normal(background, noise, (512, SIDE)) + background * ramp
    r = 7
    yy, xx = np.mgrid[-r:r + 1, -r:r + 1]
    for _ in range(30000):
        cy, cx = rng.randint(r, SIDE - r, 2)
        dy, dx = rng.uniform(-0.5, 0.5, 2)
        stamp = peak * (1 + rng.pareto(1.2)) * np.exp(-((yy - dy) ** 2 + (xx - dx) ** 2) / 5.12)
        image[cy - r:cy + r + 1, cx - r:cx + r + 1] += stamp
    return np.clip(np.rint(image), 0, top)


def smooth_image(top):
    """A smooth field with no noise (a flat-field frame, a rendered model): two slow waves."""
    y = np.linspace(0, 1, SIDE, dtype=np.float32)[:, None]
    x = np.linspace(0, 1, SIDE, dtype=np.float32)[None, :]
    field = 0.5 + 0.3 * np.sin(2.1 * x + 0.7) * np.cos(1.7 * y - 0.3) + 0.15 * x * y
    return np.rint(field * top)


def write_picture_inputs(folder, expected):
    """The conversions' inputs (FITS to PNG and TIFF): sky and smooth images of 8 bits and
    of 16 bits as unsigned camera values (BZERO = 32768)."""
    for name, make, dtype in (("sky16.fits", lambda: sky_image(16, 1000, 25, 300, 65535), np.uint16),
                              ("sky8.fits", lambda: sky_image(8, 20, 3, 8, 255), np.uint8),
                              ("smooth16.fits", lambda: smooth_image(65535), np.uint16),
                              ("smooth8.fits", lambda: smooth_image(255), np.uint8)):
        path = os.path.join(folder, name)
        expected[name] = {"width": SIDE, "height": SIDE, "bits": 8 * np.dtype(dtype).itemsize,
                          "hdus": 1, "pages": 1}
        if not os.path.exists(path):
            fits.PrimaryHDU(make().astype(dtype)).writeto(path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    expected = {}
    write_images(folder, expected)
    write_extensions(folder, expected)
    for count in HOST_EXTENSIONS:
        write_extensions(folder, expected, count)
    write_table(folder, expected)
    write_picture_inputs(folder, expected)
    with open(os.path.join(folder, "expected.json"), "w") as out:
        json.dump(expected, out, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
