#!/usr/bin/env python3
"""Writes sample.fits, the small multi-page file the README's first command shows:
a 16-bit primary image (a gradient with a few stars, stored with the FITS convention for
unsigned data), an 8-bit IMAGE extension, a binary table the filter passes over, and a
32-bit IMAGE extension."""
import sys

import numpy as np
from astropy.io import fits


def sky(height, width, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    image = 1000.0 + 30.0 * x / width + 60.0 * y / height + rng.normal(0, 8, (height, width))
    for _ in range(12):
        cy, cx = rng.uniform(0, height), rng.uniform(0, width)
        image += rng.uniform(2000, 30000) * np.exp(-((y - cy) ** 2 + (x - cx) ** 2) / 6.0)
    return image


def main(path):
    primary = fits.PrimaryHDU(np.clip(sky(96, 128, 1), 0, 65535).astype(np.uint16))
    primary.header["OBJECT"] = "Sample field"
    thumb = fits.ImageHDU((sky(48, 64, 2) / 128).clip(0, 255).astype(np.uint8), name="THUMB")
    table = fits.BinTableHDU.from_columns(
        [fits.Column(name="ID", format="J", array=np.arange(500)),
         fits.Column(name="FLUX", format="E", array=np.linspace(0, 1, 500))], name="CATALOG")
    deep = fits.ImageHDU((sky(40, 50, 3) * 1000).astype(np.int32), name="DEEP")
    fits.HDUList([primary, thumb, table, deep]).writeto(path, overwrite=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sample.fits")
