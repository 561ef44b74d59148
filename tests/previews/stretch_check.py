"""The preview stretches against astropy.visualization, on the same values.

    stretch_check.py STRETCH_TOOL HOST WORKDIR

Pages (flat, ramp, sky with stars and noise, negative 32-bit values; 8, 16 and 32 bits)
are made here with numpy in the values the host shows (16-bit samples as stored value +
32768, so unsigned), fed to stretch_tool, and compared with astropy's interval and curve on
the same array: the limits exactly (zscale's to 1e-9 of their distance), and every grey
level to within 1 of floor(255 y + 0.5) of astropy's normalised value y (equal to it away
from rounding ties).
Then the host itself (HOST, the built quorril-fits) loads a few of the pages, written as
FITS files by astropy, with each of its stretches, and its PNG, read by Pillow, is held to
the same. Run with Debian's python3.
"""
import os
import subprocess
import sys
import unittest

import numpy as np
from astropy.io import fits
from astropy.visualization import (AsinhStretch, AsymmetricPercentileInterval, LinearStretch,
                                   LogStretch, MinMaxInterval, SqrtStretch, ZScaleInterval)

TOOL = HOST = WORKDIR = None
DTYPES = {8: np.uint8, 16: np.uint16, 32: np.int32}


def sky(rng, shape, background, noise, peak, stars, top):
    """Noise around a background, with gaussian stars of a power-law spread of peaks."""
    h, w = shape
    image = rng.normal(background, noise, shape)
    y, x = np.mgrid[0:h, 0:w]
    for _ in range(stars):
        cy, cx = rng.uniform(0, h), rng.uniform(0, w)
        brightness = peak * rng.pareto(1.5)
        image += brightness * np.exp(-((y - cy) ** 2 + (x - cx) ** 2) / (2 * 1.6 ** 2))
    return np.clip(np.rint(image), -top - 1, top)


def outliers(rng, shape, background, noise, count):
    """Noise around a background, with count samples, chosen at random, bright."""
    image = rng.normal(background, noise, shape)
    image.flat[rng.randint(0, image.size, count)] = rng.randint(3000, 60000, count)
    return np.rint(image)


def dead_pixels(rng, shape, background, noise, fraction, dead):
    """Noise around a background, with a fraction of the samples, chosen at random, dead."""
    image = np.rint(rng.normal(background, noise, shape))
    image.flat[rng.choice(image.size, int(fraction * image.size), replace=False)] = dead
    return image


def nearly_flat(shape, value, above):
    image = np.full(shape, value)
    image.flat[[1, shape[1] + 5, image.size - 1][:above]] = value + 1
    return image


def pages():
    rng = np.random.RandomState(22)
    h, w = 200, 300
    ramp = np.add.outer(np.arange(h), np.arange(w)) / (h + w - 2)
    made = {
        "flat 8": (8, np.full((40, 60), 77)),
        "flat 16": (16, np.full((40, 60), 40000)),
        "flat 32": (32, np.full((40, 60), -123456)),
        "ramp 8": (8, np.rint(ramp * 255)),
        "ramp 16": (16, np.rint(ramp * 65535)),
        "ramp 32, the whole range": (32, np.rint(ramp * (2.0 ** 32 - 1) - 2.0 ** 31)),
        "sky 8": (8, np.clip(sky(rng, (h, w), 30, 4, 60, 40, 255), 0, 255)),
        "sky 16, unsigned camera values": (16, np.clip(sky(rng, (h, w), 1200, 30, 3000, 60,
                                                           65535), 0, 65535)),
        "sky 32, bias-subtracted": (32, sky(rng, (h, w), -40, 20, 20000, 60, 2 ** 31 - 1)),
        "negative 32": (32, -np.rint(rng.uniform(1000, 100000, (h, w)))),
        # A size whose sample stride is not whole, and pages smaller than the sample.
        "sky 16, 257 x 131": (16, np.clip(sky(rng, (131, 257), 500, 12, 800, 15, 65535), 0,
                                          65535)),
        "small 16, 9 x 7": (16, rng.randint(0, 65536, (7, 9))),
        "one row 32": (32, rng.randint(-2 ** 31, 2 ** 31, (1, 500), dtype=np.int64)),
        # Noise wider than a step of the samples: the two middle ones of the sample of
        # 1,000 differ, so zscale's median is their mean.
        "sky 16, wide noise": (16, np.clip(sky(rng, (h, w), 20000, 500, 20000, 60, 65535), 0,
                                           65535)),
        # Fewer than 200 samples, some rejected: zscale grows no rejection over its
        # neighbours. (Each of these two pages from a generator of its own, seeded where
        # the case shows.)
        "small sky 16, 14 x 7": (16, outliers(np.random.RandomState(1), (7, 14), 1000, 10, 13)),
        # Dead pixels far below the sky: zscale's lower limit, one slope below the line at
        # the sample's first value, lies above the smallest sample, so nothing clips it.
        "dead pixels 32": (32, dead_pixels(np.random.RandomState(5), (h, w), 1000, 25, 0.01,
                                           -32768)),
        # A few samples just above a flat page: the percentiles make limits of no width,
        # and those samples are white.
        "nearly flat 32": (32, nearly_flat((25, 40), -7, 3)),
        # Numbers whose interpolation between two ranks rounds differently from each end.
        "random 16, 24 x 14": (16, np.random.RandomState(16).randint(0, 65536, (24, 14))),
    }
    return {name: (bits, data.astype(DTYPES[bits])) for name, (bits, data) in made.items()}


# (name, interval, curve, low, high): the tool's words, and astropy's interval and curve.
STRETCHES = [
    ("linear", "minmax", "linear", 0.5, 99.5),
    ("zscale", "zscale", "linear", 0.5, 99.5),
    ("percentile", "percentile", "linear", 0.5, 99.5),
    ("percentile 2,98", "percentile", "linear", 2, 98),
    ("percentile 0,100", "percentile", "linear", 0, 100),
    ("percentile 10.25,99.99", "percentile", "linear", 10.25, 99.99),
    ("sqrt", "minmax", "sqrt", 0.5, 99.5),
    ("log", "minmax", "log", 0.5, 99.5),
    ("asinh", "minmax", "asinh", 0.5, 99.5),
    ("asinh, percentile 1,99", "percentile", "asinh", 1, 99),
]
CURVES = {"linear": LinearStretch(), "sqrt": SqrtStretch(), "log": LogStretch(),
          "asinh": AsinhStretch()}


def astropy_interval(interval, low, high):
    if interval == "minmax":
        return MinMaxInterval()
    if interval == "zscale":
        return ZScaleInterval()
    return AsymmetricPercentileInterval(low, high)


def run_tool(bits, data, interval, curve, low, high):
    samples = os.path.join(WORKDIR, "samples.raw")
    grey = os.path.join(WORKDIR, "grey.raw")
    data.tofile(samples)
    h, w = data.shape
    out = subprocess.run([TOOL, samples, str(bits), str(w), str(h), interval, curve, str(low),
                          str(high), grey], check=True, capture_output=True, text=True).stdout
    fields = dict(line.split(" ", 1) for line in out.splitlines())
    limits = [float(v) for v in fields["limits"].split()]
    return limits, int(fields["passes"]), np.fromfile(grey, dtype=np.uint8).reshape(h, w)


# After its first rejection astropy's zscale rejects the flat rest of this page too, on the
# rounding noise of np.polyfit's line (residuals of about 1e-14, some beyond 2.5 times
# their own spread), and falls back to the smallest and largest sample; the host fits a
# flat sample exactly and keeps it, so its limits have no width. Either way the few
# samples above are white and the rest black.
ZSCALE_LIMITS_APART = {"nearly flat 32"}


class StretchesAgreeWithAstropy(unittest.TestCase):
    def test_every_page_and_stretch(self):
        for page, (bits, data) in pages().items():
            # 32-bit values as float64, which holds them exactly: numpy interpolates
            # percentiles of an int32 array in int32, and wraps past 2^31.
            values = data.astype(np.float64) if bits == 32 else data
            for name, interval, curve, low, high in STRETCHES:
                with self.subTest(page=page, stretch=name):
                    limits, passes, grey = run_tool(bits, data, interval, curve, low, high)
                    reference = astropy_interval(interval, low, high)
                    expected_limits = reference.get_limits(values)
                    if interval == "zscale" and page in ZSCALE_LIMITS_APART:
                        pass  # the previews must still agree, below
                    elif interval == "zscale":
                        width = max(1.0, abs(expected_limits[1] - expected_limits[0]))
                        np.testing.assert_allclose(limits, expected_limits, rtol=0,
                                                   atol=1e-9 * width)
                    else:
                        # Samples, or numpy's interpolation between two: to the last bit.
                        self.assertEqual(limits, [float(v) for v in expected_limits])
                    expected, tie = self.expected_grey(values, reference, expected_limits, curve)
                    off = np.abs(grey.astype(int) - expected)
                    self.assertLessEqual(off.max(), 1, "grey levels differ by up to %d" % off.max())
                    # Away from a rounding tie the level is the one the mapping states.
                    self.assertEqual(np.count_nonzero(off[~tie]), 0)
                    self.assertEqual(passes, 2 if bits == 32 and interval == "percentile" else 1)

    @staticmethod
    def expected_grey(values, interval, limits, curve):
        """floor(255 y + 0.5) of astropy's y, and where 255 y + 0.5 is so near a whole number
        that the last bits of the limits decide the level."""
        if limits[1] <= limits[0]:
            # astropy divides by zero here; the host's rule: at or below the limit black.
            black_or_white = np.where(values.astype(np.float64) > limits[0], 255, 0)
            return black_or_white, np.zeros(values.shape, bool)
        level = 255 * CURVES[curve](interval(values)) + 0.5
        return np.floor(level).astype(int), np.abs(level - np.rint(level)) < 1e-6


class HostPreviewsAgreeWithAstropy(unittest.TestCase):
    """quorril-fits load --stretch, end to end: the FITS file as astropy writes it, the PNG
    as Pillow reads it, the first stored row at the bottom."""
    PAGES = ["flat 16", "ramp 8", "ramp 16", "sky 16, unsigned camera values",
             "sky 32, bias-subtracted", "negative 32", "dead pixels 32"]
    # (the host's options, astropy's interval and curve as in STRETCHES)
    OPTIONS = [
        (["--stretch", "linear"], "minmax", "linear", 0.5, 99.5),
        (["--stretch", "zscale"], "zscale", "linear", 0.5, 99.5),
        (["--stretch", "percentile"], "percentile", "linear", 0.5, 99.5),
        (["--stretch", "percentile", "--limits", "2,98"], "percentile", "linear", 2, 98),
        (["--stretch", "sqrt"], "minmax", "sqrt", 0.5, 99.5),
        (["--stretch", "log"], "minmax", "log", 0.5, 99.5),
        (["--stretch", "asinh"], "minmax", "asinh", 0.5, 99.5),
        (["--stretch", "asinh", "--limits", "1,99"], "percentile", "asinh", 1, 99),
    ]

    def test_pages_through_the_host(self):
        from PIL import Image
        made = pages()
        for page in self.PAGES:
            bits, data = made[page]
            path = os.path.join(WORKDIR, "page.fits")
            # uint16 is written with BZERO = 32768: stored value + 32768 is data again.
            fits.PrimaryHDU(data).writeto(path, overwrite=True)
            values = data.astype(np.float64) if bits == 32 else data
            for options, interval, curve, low, high in self.OPTIONS:
                with self.subTest(page=page, options=" ".join(options)):
                    out = os.path.join(WORKDIR, "preview.png")
                    done = subprocess.run([HOST, "load", path, out] + options,
                                          capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    grey = np.flipud(np.array(Image.open(out)))
                    reference = astropy_interval(interval, low, high)
                    expected, tie = StretchesAgreeWithAstropy.expected_grey(
                        values, reference, reference.get_limits(values), curve)
                    off = np.abs(grey.astype(int) - expected)
                    self.assertLessEqual(off.max(), 1, "grey levels differ by up to %d" % off.max())
                    self.assertEqual(np.count_nonzero(off[~tie]), 0)


class PercentLimitsText(unittest.TestCase):
    # Two decimal percentages, 0 <= LOW < HIGH <= 100; anything else is refused.
    ACCEPTED = ["0.5,99.5", "0,100", "2,98", "10.25,99.99", "1e-3,5E1", "+1,+2", "0,0.0001"]
    REFUSED = ["", "5", "5,", ",5", "99.5,0.5", "50,50", "-1,50", "0,100.5", "1,2,3",
               " 1,2", "1, 2", "nan,50", "0,inf", "0x1,2", "1..2,3", "1,2%", "1e400,5"]

    def parsed(self, text):
        out = subprocess.run([TOOL, "--limits", text], check=True, capture_output=True,
                             text=True).stdout.split()
        return None if out == ["refused"] else tuple(float(v) for v in out[1:])

    def test_accepted(self):
        for text in self.ACCEPTED:
            with self.subTest(text=text):
                self.assertEqual(self.parsed(text), tuple(float(v) for v in text.split(",")))

    def test_refused(self):
        for text in self.REFUSED:
            with self.subTest(text=text):
                self.assertIsNone(self.parsed(text))


if __name__ == "__main__":
    TOOL, HOST, WORKDIR = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(WORKDIR, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
