"""The host's picture readers and writers, end to end through the built quorril-fits.

    pictures_tests.py GROUP PROGRAM WORKDIR

GROUP is pgm, png, tiff, meant or written. The readers are run by `save`: each picture is made
here by an independent writer (Pillow, or numpy and zlib from the format's definition, each
such fixture read back by Pillow first to show that it holds what it should), and the FITS
file the host writes is read with astropy. The writers are run by `load` of FITS files that
astropy writes, and what they write is read with Pillow. Run with Debian's python3.
"""
import os
import struct
import subprocess
import sys
import unittest
import zlib

import numpy as np
from astropy.io import fits
from PIL import Image, ImageOps

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "conformance"))
from saved_files_check import fitsverify_problems  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import host_run  # noqa: E402
from host_run import png_chunk  # noqa: E402

PROGRAM = WORKDIR = None


def work(name):
    return os.path.join(WORKDIR, name)


def run(*args, timeout=30):
    done = subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def write(name, data):
    with open(work(name), "wb") as f:
        f.write(data)
    return work(name)


class PictureSaves(unittest.TestCase):
    """Helpers for the readers' tables: a save that must hold exactly these values, or be
    refused with these words and leave nothing."""

    def assert_saved(self, path, values, bitpix, *options, top_down=False):
        """astropy reads the picture's own values, the bottom row first (16-bit files say
        BZERO = 32768 and BSCALE = 1, the others neither); fitsverify finds nothing to
        say; and load gives the picture back."""
        out = work("saved.fits")
        if os.path.exists(out):
            os.remove(out)
        code, _, err = run("save", path, out, *options)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(fitsverify_problems(out), [])
        with fits.open(out) as hdul:
            header = hdul[0].header
            self.assertEqual(header["BITPIX"], bitpix)
            scaling = (header.get("BZERO"), header.get("BSCALE"))
            self.assertEqual(scaling, (32768, 1) if bitpix == 16 else (None, None))
            got = hdul[0].data.astype(np.int64)
        values = np.asarray(values).astype(np.int64)
        expected = values if top_down else np.flipud(values)
        self.assertEqual(got.shape, expected.shape)
        self.assertTrue(np.array_equal(got, expected), "%s\n%s" % (got, expected))
        back = work("back.tif")
        code, _, err = run("load", out, back, *(["--top-down"] if top_down else []))
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(np.array_equal(np.asarray(Image.open(back)).astype(np.int64), values))

    def assert_refused(self, path, words, *options, code=1):
        before = sorted(os.listdir(WORKDIR))
        got, out, err = run("save", path, work("refused.fits"), *options)
        self.assertEqual((got, out), (code, ""), err)
        for word in words if isinstance(words, list) else [words]:
            self.assertIn(word, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertEqual(sorted(os.listdir(WORKDIR)), before)


# ---- PGM, written here byte for byte from the format's definition


def pgm(header, samples=b""):
    return header.encode() + samples


class Pgm(PictureSaves):
    def test_pictures_that_are_saved(self):
        v8 = np.array([[0, 255, 7], [200, 1, 128]], np.uint8)
        v12 = np.array([[0, 4095, 256], [255, 1, 3000]], np.uint16)
        cases = [  # name, file, values, BITPIX
            ("maxval 255 is 8 bits", pgm("P5\n3 2\n255\n", v8.tobytes()), v8, 8),
            ("maxval 200", pgm("P5 3 2 200\n", np.minimum(v8, 200).tobytes()),
             np.minimum(v8, 200), 8),
            ("maxval 4095, high byte first", pgm("P5\n3 2\n4095\n", v12.astype(">u2").tobytes()),
             v12, 16),
            ("maxval 256 is 16 bits", pgm("P5\n3 2\n256\n", np.minimum(v12, 256).astype(">u2")
                                          .tobytes()), np.minimum(v12, 256), 16),
            ("comments and every kind of blank between the numbers",
             pgm("P5# a\n 3\t# b\r\n2\r\n#\n255\r", v8.tobytes()), v8, 8),
            ("a sample that looks like a blank follows maxval",
             pgm("P5\n3 2\n255\n", bytes([10, 32, 9, 35, 13, 48])),
             np.array([[10, 32, 9], [35, 13, 48]]), 8),
        ]
        for name, data, values, bitpix in cases:
            with self.subTest(name):
                self.assert_saved(write("in.pgm", data), values, bitpix)

    def test_pictures_that_are_refused(self):
        six = bytes(range(6))
        cases = [  # name, file, words of the message
            ("width beyond 32 bits (2^32 + 3)", pgm("P5\n4294967299 2\n255\n", six),
             "its header is damaged"),
            ("a number of twenty digits", pgm("P5\n3 99999999999999999999\n255\n", six),
             "its header is damaged"),
            ("width 0", pgm("P5\n0 2\n255\n", six), "its header is damaged"),
            ("height 0", pgm("P5\n3 0\n255\n", six), "its header is damaged"),
            ("maxval 0", pgm("P5\n3 2\n0\n", six), "its header is damaged"),
            ("maxval 65536", pgm("P5\n3 2\n65536\n", six * 2), "its header is damaged"),
            ("a letter ends a number", pgm("P5\n3x2\n255\n", six), "its header is damaged"),
            ("no blank after maxval", pgm("P5\n3 2\n255", six), "its header is damaged"),
            ("a comment runs to the end of the file", pgm("P5\n3 2\n# no end"),
             "its header is damaged"),
            ("the header ends after a number", pgm("P5\n3 2"), "its header is damaged"),
            ("one byte short", pgm("P5\n3 2\n255\n", six[:5]),
             "it is truncated: its header announces 3 x 2 samples (6 bytes), and 5 bytes "
             "follow it"),
            ("16 bits one byte short", pgm("P5\n3 2\n300\n", six * 2)[:-1],
             "(12 bytes), and 11 bytes follow it"),
            ("a colour PPM", pgm("P6\n1 2\n255\n", six), "it is a colour (PPM) picture"),
            ("an ASCII PGM", pgm("P2\n3 2\n255\n0 1 2 3 4 5\n"), "only binary grey PGM (P5)"),
            ("not a PNM file", b"GIF89a" + six, "it is not a PNM file"),
        ]
        for name, data, words in cases:
            with self.subTest(name):
                self.assert_refused(write("in.pgm", data),
                                    ["cannot be read as a PGM picture", words])

    def test_rows_are_read_where_they_lie(self):
        """A PGM is read again row by row for the filter, which asks for the bottom row
        first: many rows of 16 bits, over more than one block of the first reading."""
        rng = np.random.default_rng(5)
        values = rng.integers(0, 65535, size=(700, 800), endpoint=True).astype(np.uint16)
        path = write("tall.pgm", pgm("P5\n800 700\n65535\n", values.astype(">u2").tobytes()))
        self.assert_saved(path, values, 16)
        self.assert_saved(path, values, 16, "--top-down", top_down=True)


# ---- PNG: Pillow's files, and grey PNGs that Pillow does not write (2 and 4 bits,
# interlaced), made here with numpy and zlib from the format's definition.

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]  # each pass's first column, first row, column step, row step


def packed_row(row, depth):
    if depth >= 8:
        return row.astype(">u%d" % (depth // 8)).tobytes()
    per = 8 // depth
    padded = np.zeros(-(-len(row) // per) * per, np.uint16)
    padded[:len(row)] = row
    shifts = np.arange(per - 1, -1, -1) * depth
    return (padded.reshape(-1, per) << shifts).sum(axis=1).astype(np.uint8).tobytes()


def png_bytes(values, depth, interlace=False, chunks=b""):
    """A grey PNG, each row unfiltered; chunks (whole, made by png_chunk) before its data."""
    h, w = values.shape
    raw = b""
    for x0, y0, dx, dy in ADAM7 if interlace else [(0, 0, 1, 1)]:
        for row in values[y0::dy, x0::dx]:
            if row.size:
                raw += b"\0" + packed_row(row, depth)
    head = struct.pack(">IIBBBBB", w, h, depth, 0, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", head) + chunks
            + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def pillow_png(name, image):
    image.save(work(name), "PNG")
    return work(name)


class Png(PictureSaves):
    def made_png(self, name, values, depth, interlace=False, widened=None):
        """A PNG made here, checked with Pillow: it reads `widened` (the values, when not
        given) back."""
        path = write(name, png_bytes(values, depth, interlace))
        back = np.array(Image.open(path)).astype(np.int64)
        self.assertTrue(np.array_equal(back, values if widened is None else widened))
        return path

    def test_pictures_that_are_saved(self):
        rng = np.random.default_rng(11)
        v2 = rng.integers(0, 3, size=(5, 7), endpoint=True)
        v4 = rng.integers(0, 15, size=(3, 9), endpoint=True)
        v8 = rng.integers(0, 255, size=(19, 23), endpoint=True)
        v16 = rng.integers(0, 65535, size=(19, 23), endpoint=True)
        ones = rng.integers(0, 1, size=(4, 11), endpoint=True).astype(bool)
        one_bit = pillow_png("one.png", Image.fromarray(ones))
        self.assertEqual(Image.open(one_bit).mode, "1")
        cases = [  # name, file, values the host saves, BITPIX
            ("1 bit, widened to 0 and 255", one_bit, ones * 255, 8),
            ("2 bits, widened as libpng does", self.made_png("two.png", v2, 2, widened=v2 * 85),
             v2 * 85, 8),
            ("4 bits, widened as libpng does", self.made_png("four.png", v4, 4,
                                                             widened=v4 * 17), v4 * 17, 8),
            ("8 bits interlaced", self.made_png("i8.png", v8, 8, interlace=True), v8, 8),
            ("16 bits interlaced", self.made_png("i16.png", v16, 16, interlace=True), v16, 16),
            ("two rows", pillow_png("two-rows.png", Image.fromarray(v8[:2].astype(np.uint8))),
             v8[:2], 8),
        ]
        for name, path, values, bitpix in cases:
            with self.subTest(name):
                self.assert_saved(path, values, bitpix)

    def test_depth_from_every_sample(self):
        """The depth asked must hold every sample, those of an interlaced picture's last
        pass and the second sample of a row included."""
        low = np.full((9, 10), 20)
        at_one = low.copy()
        at_one[3, 1] = 300  # the second sample of a row; row 3 is in the last pass
        at_one[5, 1] = 4
        interlaced = self.made_png("last-pass.png", at_one, 16, interlace=True)
        plain = pillow_png("at-one.png", Image.fromarray(at_one.astype(np.uint16)))
        for path in (interlaced, plain):
            with self.subTest(path):
                self.assert_refused(path, "has samples from 4 to 300, which 8 bits cannot hold",
                                    "--bits", "8")
        self.assert_saved(pillow_png("fits-8.png", Image.fromarray(low.astype(np.uint16))), low,
                          8, "--bits", "8")

    def test_rows_read_back_bottom_first_over_several_windows(self):
        """The filter asks for the bottom row first; the rows come back from the scratch
        file a window of about a MiB at a time."""
        rng = np.random.default_rng(2)
        values = rng.integers(0, 65535, size=(1300, 1024), endpoint=True)
        path = pillow_png("tall.png", Image.fromarray(values.astype(np.uint16)))
        self.assert_saved(path, values, 16)

    def test_pictures_that_are_refused(self):
        grey_alpha = pillow_png("la.png", Image.fromarray(np.zeros((3, 4, 2), np.uint8), "LA"))
        palette = pillow_png("p.png", Image.fromarray(np.zeros((3, 4), np.uint8)).convert("P"))
        rgb = pillow_png("rgb.png", Image.fromarray(np.zeros((3, 4, 3), np.uint8)))
        whole = png_bytes(np.arange(400).reshape(20, 20) % 256, 8)
        cases = [  # name, file, words
            ("grey with alpha", grey_alpha, "it has an alpha channel"),
            ("a palette", palette, "it is a colour picture"),
            ("RGB", rgb, "it is a colour picture"),
            ("cut in its data", write("cut.png", whole[:60]), "it is damaged or truncated"),
            ("not a PNG", write("text.png", b"not a picture at all"), "it is not a PNG file"),
        ]
        for name, path, words in cases:
            with self.subTest(name):
                self.assert_refused(path, ["cannot be saved", words])


# ---- TIFF: Pillow's files, and grey TIFFs of kinds that Pillow does not write (signed 16
# bits, unsigned 32 bits, tiled, white as zero chosen here), made with numpy from the format.


def tag(image, number):
    """A TIFF tag's value as Pillow reads it, a single value alone."""
    value = image.tag_v2[number]
    return value[0] if isinstance(value, tuple) and len(value) == 1 else value


def tiff_bytes(values, sample_format=1, photometric=1, tiled=False):
    """A little-endian, uncompressed grey TIFF of one strip, or of one tile."""
    h, w = values.shape
    data = values.astype(values.dtype.newbyteorder("<")).tobytes()
    entries = [(256, 4, w), (257, 4, h), (258, 3, values.dtype.itemsize * 8), (259, 3, 1),
               (262, 3, photometric), (277, 3, 1), (339, 3, sample_format)]
    data_at = 8 + 2 + 12 * (len(entries) + (4 if tiled else 3)) + 4
    if tiled:
        entries += [(322, 4, w), (323, 4, h), (324, 4, data_at), (325, 4, len(data))]
    else:
        entries += [(273, 4, data_at), (278, 4, h), (279, 4, len(data))]
    out = b"II" + struct.pack("<HIH", 42, 8, len(entries))
    for tag, kind, value in sorted(entries):
        out += struct.pack("<HHI", tag, kind, 1)
        out += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
    return out + struct.pack("<I", 0) + data


class Tiff(PictureSaves):
    def made_tiff(self, name, values, **kind):
        """A TIFF made here, checked with Pillow, which reads it as values of the same bits."""
        path = write(name, tiff_bytes(values, **kind))
        back = np.array(Image.open(path))
        self.assertTrue(np.array_equal(back.astype(values.dtype), values))
        return path

    def test_pictures_that_are_saved(self):
        rng = np.random.default_rng(4)
        v8 = rng.integers(0, 255, size=(13, 17), endpoint=True).astype(np.uint8)
        v16 = rng.integers(0, 65535, size=(13, 17), endpoint=True).astype(np.uint16)
        s32 = rng.integers(-2 ** 31, 2 ** 31 - 1, size=(13, 17), endpoint=True).astype(np.int32)
        s32[0, 1], s32[1, 1] = -2 ** 31, 2 ** 31 - 1
        u32 = rng.integers(0, 2 ** 31 - 1, size=(5, 6), endpoint=True).astype(np.uint32)
        Image.fromarray(v8).save(work("v8.tif"))
        Image.fromarray(v16).save(work("v16.tif"))
        Image.fromarray(s32).save(work("s32.tif"))
        self.assertEqual(tag(Image.open(work("s32.tif")), 339), 2)
        cases = [  # name, file, values, BITPIX
            ("8 bits", work("v8.tif"), v8, 8),
            ("16 bits", work("v16.tif"), v16, 16),
            ("signed 32 bits, both ends", work("s32.tif"), s32, 32),
            ("unsigned 32 bits within 2^31", self.made_tiff("u32.tif", u32), u32, 32),
            ("two rows", self.made_tiff("two-rows.tif", v16[:2]), v16[:2], 16),
        ]
        for name, path, values, bitpix in cases:
            with self.subTest(name):
                self.assert_saved(path, values, bitpix)

    def test_pictures_that_are_refused(self):
        small = np.arange(256).reshape(16, 16)
        Image.fromarray(np.zeros((3, 4, 2), np.uint8), "LA").save(work("la.tif"))
        Image.fromarray(np.zeros((3, 4, 3), np.uint8)).save(work("rgb.tif"))
        Image.fromarray(small.astype(np.uint8)).save(work("white.tif"), tiffinfo={262: 0})
        self.assertEqual(tag(Image.open(work("white.tif")), 262), 0)
        Image.fromarray(small.astype(np.float32)).save(work("float.tif"))
        whole = tiff_bytes(small.astype(np.uint16))
        beyond = np.array([[0, 2 ** 31, 5]], np.uint32)
        cases = [  # name, file, words
            ("white is zero", work("white.tif"), "it stores white as 0"),
            ("signed 16 bits", self.made_tiff("s16.tif", small.astype(np.int16) - 100,
                                              sample_format=2), "16-bit signed numbers"),
            ("floating point", work("float.tif"), "32-bit floating-point numbers"),
            ("tiled", self.made_tiff("tiled.tif", small.astype(np.uint8), tiled=True),
             "it is tiled"),
            ("grey with alpha", work("la.tif"), "it has an alpha channel"),
            ("RGB", work("rgb.tif"), "it is a colour picture"),
            ("unsigned 32 bits beyond 2^31 - 1", self.made_tiff("big.tif", beyond),
             "has samples from 0 to 2147483648, which 32 bits cannot hold"),
            ("cut in its strip", write("cut.tif", whole[:-100]), "it is damaged or truncated"),
            ("not a TIFF", write("text.tif", b"not a picture at all"), "cannot be saved"),
        ]
        for name, path, words in cases:
            with self.subTest(name):
                self.assert_refused(path, words)


# ---- Pictures as their makers meant them: one table over the formats and depths, TIFF
# orientations and pages, grey PNGs with a transparent level, and PGM headers. Each picture
# saved is read back with astropy and must hold what Pillow shows of it.


def pillow_shows(path, page=1):
    """The picture as Pillow shows it once loaded: the page asked, and a TIFF turned as its
    Orientation tag says."""
    with Image.open(path) as image:
        image.seek(page - 1)
        image.load()
        return np.asarray(image).astype(np.int64)


def turned(values, orientation):
    """The stored samples as Pillow's exif_transpose shows a picture of that Orientation."""
    image = Image.fromarray(values)
    image.getexif()[274] = orientation
    return np.asarray(ImageOps.exif_transpose(image)).astype(np.int64)


def netpbm_reads(path):
    """The samples of a PGM as Netpbm reads it (pgmtopgm writes its canonical form, which
    Pillow reads); None when Netpbm refuses it."""
    with open(path, "rb") as f:
        done = subprocess.run(["pgmtopgm"], stdin=f, capture_output=True, timeout=30)
    if done.returncode != 0:
        return None
    canonical = work("canonical.pgm")
    with open(canonical, "wb") as f:
        f.write(done.stdout)
    return pillow_shows(canonical)


def pillow_reads(path):
    """Pillow's samples of a picture, or None when Pillow refuses it."""
    try:
        return pillow_shows(path)
    except (OSError, ValueError, SyntaxError):
        return None


class AsMeant(PictureSaves):
    def tiff(self, name, values, orientation=None):
        tags = {} if orientation is None else {274: orientation}
        Image.fromarray(values).save(work(name), tiffinfo=tags)
        return work(name)

    def pages(self, name, *pictures):
        first, *more = [Image.fromarray(p) for p in pictures]
        first.save(work(name), save_all=True, append_images=more)
        self.assertEqual(Image.open(work(name)).n_frames, len(pictures))
        return work(name)

    def test_pictures_are_saved_as_pillow_shows_them(self):
        rng = np.random.default_rng(29)

        def sample(shape, dtype, high):
            return rng.integers(0, high, size=shape, endpoint=True).astype(dtype)

        u8, u16 = sample((9, 14), np.uint8, 255), sample((9, 14), np.uint16, 65535)
        s32 = rng.integers(-2 ** 31, 2 ** 31 - 1, size=(9, 14), endpoint=True).astype(np.int32)
        u16[0, :2] = 0, 65535
        Image.fromarray(u8).save(work("u8.png"))
        Image.fromarray(u16).save(work("u16.png"))
        write("u8.pgm", pgm("P5\n14 9\n255\n", u8.tobytes()))
        write("u16.pgm", pgm("P5\n14 9\n65535\n", u16.astype(">u2").tobytes()))
        # Pictures of more samples than a tile of the turn (1 Mi of 16 bits, 2 Mi of 8) take
        # its three ways: tiles of whole rows (tall), of whole columns (wide), squares.
        tall, wide = sample((1100, 1000), np.uint16, 65535), sample((1000, 1100), np.uint16, 65535)
        large = sample((1700, 1500), np.uint8, 255)
        stack = self.pages("pages.tif", u16, u8, s32)
        cases = [  # name, file, options, what Pillow shows, BITPIX
            ("PNG of 8 bits", work("u8.png"), (), None, 8),
            ("PNG of 16 bits", work("u16.png"), (), None, 16),
            ("PGM of 8 bits", work("u8.pgm"), (), None, 8),
            ("PGM of 16 bits", work("u16.pgm"), (), None, 16),
            ("TIFF of 8 bits", self.tiff("u8.tif", u8), (), None, 8),
            ("TIFF of 16 bits", self.tiff("u16.tif", u16), (), None, 16),
            ("TIFF of signed 32 bits", self.tiff("s32.tif", s32), (), None, 32),
            ("PNG page 1 asked", work("u16.png"), ("--page", "1"), None, 16),
            ("TIFF page 1 of 3", stack, ("--page", "1"), None, 16),
            ("TIFF page 2 of 3, of its own depth", stack, ("--page", "2"), pillow_shows(stack, 2),
             8),
            ("TIFF page 3 of 3", stack, ("--page", "3"), pillow_shows(stack, 3), 32),
        ]
        # 9 is none of TIFF's orientations: libtiff reads it as 1 (as stored), and Pillow
        # shows it so too.
        for orientation in range(1, 10):
            path = self.tiff("turned-%d.tif" % orientation, u16, orientation)
            cases.append(("TIFF Orientation %d" % orientation, path, (),
                          turned(u16, orientation), 16))
        for name, values, orientation in [("tall", tall, 6), ("wide", wide, 5),
                                          ("large", large, 8), ("large", large, 7)]:
            path = self.tiff("%s-%d.tif" % (name, orientation), values, orientation)
            cases.append(("%s TIFF, Orientation %d" % (name, orientation), path, (),
                          turned(values, orientation), values.dtype.itemsize * 8))
        for name, path, options, meant, bitpix in cases:
            with self.subTest(name):
                shown = pillow_shows(path, int(options[1]) if options else 1)
                if meant is not None:
                    self.assertTrue(np.array_equal(shown, meant))
                self.assert_saved(path, shown, bitpix, *options)

    def test_pictures_that_cannot_be_saved_as_meant(self):
        u16 = np.arange(12, dtype=np.uint16).reshape(3, 4) * 5000
        stack = self.pages("three.tif", u16, u16, u16)
        transparent = Image.fromarray(u16.astype(np.uint8))
        transparent.save(work("trns8.png"), transparency=5)
        self.assertEqual(Image.open(work("trns8.png")).info.get("transparency"), 5)
        # A transparent level of 16 bits, which Pillow reads but does not write.
        trns16 = write("trns16.png", png_bytes(u16, 16, chunks=png_chunk(b"tRNS", b"\x13\x88")))
        self.assertEqual(Image.open(trns16).info.get("transparency"), 5000)
        cases = [  # name, file, options, words
            ("TIFF of 3 pages, none asked", stack, (),
             "cannot be saved: it has 3 pages; choose the one to save with --page N (1 to 3)"),
            ("TIFF page 4 of 3", stack, ("--page", "4"), "has 3 pages; there is no page 4"),
            ("PNG page 2", write("one.png", png_bytes(u16, 16)), ("--page", "2"),
             "has 1 page; there is no page 2"),
            ("grey PNG of 8 bits with tRNS", work("trns8.png"), (), "it has an alpha channel"),
            ("grey PNG of 16 bits with tRNS", trns16, (), "it has an alpha channel"),
        ]
        for name, path, options, words in cases:
            with self.subTest(name):
                self.assert_refused(path, words, *options)

    def test_pgm_headers_read_as_netpbm_defines_them(self):
        """Comments may stand wherever a blank may, from # to the end of the line, and
        count as that line's end; one blank (or a comment) ends maxval. Each header is
        read by Pillow, or, where Pillow departs from Netpbm's definition, by Netpbm's own
        programs; a header that they refuse is refused."""
        raster = bytes([35, 10, 32, 200, 0, 255])  # "#", LF and a blank among the samples
        values = np.array(list(raster)).reshape(2, 3)
        cases = [  # name, header, the reader that follows the definition
            ("blanks alone; samples that look like a comment follow the one blank",
             "P5 3 2 255 ", pillow_reads),
            ("a comment after a number, as in the finding", "P5\n3#c\n 2 255\n", pillow_reads),
            ("comments on lines of their own", "P5\n#one\n#two\n3 2\n#three\n255\n",
             pillow_reads),
            ("a comment ended by CR", "P5\n3 2 #c\r255\r", pillow_reads),
            ("TABs and CR LF", "P5\t3\r\n2\t255\n", pillow_reads),
            ("a comment right after the magic number", "P5#c\n3 2 255\n", netpbm_reads),
            ("a comment between digits ends the number", "P5\n3#c\n2 255\n", netpbm_reads),
            ("a comment ends maxval", "P5\n3 2\n255#c\n", netpbm_reads),
            ("a letter ends a number", "P5\n3x2 255\n", pillow_reads),
            ("a form feed is no blank", "P5\f3 2 255\n", netpbm_reads),
        ]
        for name, header, reader in cases:
            with self.subTest(name):
                path = write("header.pgm", pgm(header, raster))
                meant = reader(path)
                if meant is None:
                    self.assert_refused(path, ["cannot be read as a PGM picture",
                                               "its header is damaged"])
                    continue
                self.assertTrue(np.array_equal(meant.ravel(), values.ravel()[:meant.size]))
                self.assert_saved(path, meant, 8)


# ---- The writers, by load of FITS files that astropy writes


class Written(unittest.TestCase):
    def load(self, values, name, *options):
        source = work("page.fits")
        fits.PrimaryHDU(values).writeto(source, overwrite=True)
        code, out, err = run("load", source, work(name), *options)
        self.assertEqual((code, out, err), (0, "", ""))
        return Image.open(work(name))

    def test_tiff_tags_and_samples(self):
        rng = np.random.default_rng(6)
        s32 = rng.integers(-2 ** 31, 2 ** 31 - 1, size=(300, 120), endpoint=True).astype(np.int32)
        u16 = rng.integers(0, 65535, size=(300, 120), endpoint=True).astype(np.uint16)
        u8 = rng.integers(0, 255, size=(700, 130), endpoint=True).astype(np.uint8)
        cases = [  # values, BitsPerSample, SampleFormat (1 unsigned, 2 signed)
            (s32, 32, 2), (u16, 16, 1), (u8, 8, 1)]
        for values, bits, sample_format in cases:
            with self.subTest(bits=bits):
                image = self.load(values, "out.tif")
                tags = image.tag_v2
                self.assertEqual([tag(image, n) for n in (258, 339, 262, 277)],
                                 [bits, sample_format, 1, 1])  # black is zero, one sample
                strips = len(tags[273])
                self.assertGreater(strips, 1)
                self.assertEqual(strips, -(-values.shape[0] // tags[278]))
                self.assertEqual(sum(tags[279]), values.nbytes)
                self.assertTrue(np.array_equal(np.array(image).astype(np.int64),
                                               np.flipud(values).astype(np.int64)))

    def test_pgm_of_several_bands(self):
        """Rows come bottom first and go to their place a band (256 KiB) at a time."""
        rng = np.random.default_rng(7)
        for values in (rng.integers(0, 65535, size=(500, 300), endpoint=True).astype(np.uint16),
                       rng.integers(0, 255, size=(1100, 300), endpoint=True).astype(np.uint8)):
            for options in ([], ["--top-down"]):
                with self.subTest(dtype=str(values.dtype), options=options):
                    image = self.load(values, "out.pgm", *options)
                    expected = values if options else np.flipud(values)
                    self.assertTrue(np.array_equal(np.array(image).astype(np.int64),
                                                   expected.astype(np.int64)))
                    with open(work("out.pgm"), "rb") as f:
                        self.assertTrue(f.read().startswith(b"P5\n300 %d\n%d\n" % (
                            values.shape[0], 255 if values.dtype == np.uint8 else 65535)))

    def test_format_words(self):
        """--format names a picture format in any letter case; anything else is a usage
        error."""
        source = work("small.fits")
        fits.PrimaryHDU(np.arange(12, dtype=np.uint8).reshape(3, 4)).writeto(source,
                                                                           overwrite=True)
        for word, opens in [("png", "PNG"), ("PNG", "PNG"), ("tif", "TIFF"), ("Tiff", "TIFF"),
                            ("pgm", "PPM")]:
            with self.subTest(word):
                done = subprocess.run([PROGRAM, "load", source, "-", "--format", word],
                                      capture_output=True, timeout=30)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                with open(work("word.out"), "wb") as f:
                    f.write(done.stdout)
                self.assertEqual(Image.open(work("word.out")).format, opens)
        for word in [".png", "x.tif", "p/ng", "fits", "jpg", ""]:
            with self.subTest(word):
                done = subprocess.run([PROGRAM, "load", source, "-", "--format", word],
                                      capture_output=True, timeout=30)
                self.assertEqual((done.returncode, done.stdout), (2, b""))


def main():
    global PROGRAM, WORKDIR
    group, PROGRAM, WORKDIR = sys.argv[1:4]
    host_run.run_group(WORKDIR, {"pgm": Pgm, "png": Png, "tiff": Tiff, "meant": AsMeant,
                                 "written": Written}, group)


if __name__ == "__main__":
    main()
