"""The Windows host against the Linux host: the same inputs through both give the same
listings, the same picture bytes, the same FITS bytes and the same exit codes.

    compare_hosts.py LINUX_PROGRAM WINDOWS_PROGRAM SAMPLE WORKDIR WINE

WINDOWS_PROGRAM runs quorril-fits.exe under Wine (a script that takes the program's
arguments), WINE any Windows program in the same prefix (cmd, for attrib). Both hosts run
in WORKDIR on the same relative names, so that every name they print is the same. The inputs are the sample, pages that astropy writes and pictures that Pillow
writes; that the Linux host's outputs are right is the business of the host's own suites,
so here the Windows host must give the same bytes.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import warnings
import zlib

import numpy as np
from astropy.io import fits
from PIL import Image

LINUX = WINDOWS = SAMPLE = WORKDIR = WINE = None
STRETCHES = [[], ["--stretch", "linear"], ["--stretch", "minmax"], ["--stretch", "zscale"],
             ["--stretch", "percentile"], ["--stretch", "sqrt"], ["--stretch", "log"],
             ["--stretch", "asinh"], ["--stretch", "linear", "--limits", "5,95"],
             ["--top-down"]]


def run(program, *args, cwd=None):
    # Into files, not pipes: the Wine server that a program starts keeps its streams open
    # after the program has ended, and a pipe would be read to its end only once it leaves.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run([program, *args], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                              timeout=120, cwd=cwd or WORKDIR)
        out.seek(0)
        err.seek(0)
        return done.returncode, out.read(), err.read().decode("utf-8", "replace")


def both(*args, outputs=()):
    """Runs args through each host in a folder of its own, each with the same inputs; gives
    per host the exit code, standard output and standard error, and the bytes of each
    named output (None where there is none)."""
    results = []
    for name, program in (("linux", LINUX), ("windows", WINDOWS)):
        folder = os.path.join(WORKDIR, name)
        for output in outputs:
            path = os.path.join(folder, output)
            if os.path.isdir(path):
                shutil.rmtree(path)
                os.makedirs(path)
            elif os.path.exists(path):
                os.remove(path)
        code, out, err = run(program, *args, cwd=folder)
        files = []
        for output in outputs:
            path = os.path.join(folder, output)
            if os.path.isdir(path):
                files.append({n: open(os.path.join(path, n), "rb").read() for n in sorted(os.listdir(path))})
            else:
                files.append(open(path, "rb").read() if os.path.exists(path) else None)
        results.append((code, out, err, files))
    return results


def tiff32_bytes(values, big_endian=False, rows_per_strip=None, deflate=False, next_page=0,
                 tags=None):
    """A grey TIFF of 32-bit samples in strips, written here from the format (Pillow writes
    neither unsigned 32 bits nor Motorola order); `tags` replaces entries {tag: (type,
    [values])} as they are, strip offsets included, or {tag: (type, [values], count)} with
    another count in the entry than its values."""
    order = ">" if big_endian else "<"
    height, width = values.shape
    per_strip = rows_per_strip or height
    kind = order + ("i4" if values.dtype == np.int32 else "u4")
    strips = [values[top:top + per_strip].astype(kind).tobytes() for top in range(0, height, per_strip)]
    strips = [zlib.compress(s) for s in strips] if deflate else strips
    entries = {256: (4, [width]), 257: (4, [height]), 258: (3, [32]), 259: (3, [8 if deflate else 1]),
               262: (3, [1]), 273: (4, [0] * len(strips)), 277: (3, [1]), 278: (4, [per_strip]),
               279: (4, [len(s) for s in strips]), 339: (3, [2 if values.dtype == np.int32 else 1])}
    entries.update(tags or {})
    tables_at = 8 + 2 + 12 * len(entries) + 4
    tables, fields = b"", {}
    for tag, (kind, vals, *_) in sorted(entries.items()):
        data = struct.pack(order + ("H" if kind == 3 else "I") * len(vals), *vals)
        if len(data) > 4:
            data, tables = struct.pack(order + "I", tables_at + len(tables)), tables + data
        fields[tag] = data.ljust(4, b"\0")
    data_at = tables_at + len(tables)
    if 273 not in (tags or {}):  # the strips' offsets, now that the tables' end is known
        offsets = [data_at + sum(len(s) for s in strips[:k]) for k in range(len(strips))]
        packed = struct.pack(order + "%dI" % len(offsets), *offsets)
        if len(packed) > 4:
            at = struct.unpack(order + "I", fields[273])[0] - tables_at
            tables = tables[:at] + packed + tables[at + len(packed):]
        else:
            fields[273] = packed
    out = (b"MM" if big_endian else b"II") + struct.pack(order + "HIH", 42, 8, len(entries))
    for tag, (kind, vals, *count) in sorted(entries.items()):
        out += struct.pack(order + "HHI", tag, kind, (count or [len(vals)])[0]) + fields[tag]
    return out + struct.pack(order + "I", next_page) + tables + b"".join(strips)


def put_input(name, write):
    """Writes an input into both hosts' folders (the same bytes in each)."""
    first = os.path.join(WORKDIR, "linux", name)
    write(first)
    shutil.copyfile(first, os.path.join(WORKDIR, "windows", name))


class SameResults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("linux", "windows"):
            shutil.rmtree(os.path.join(WORKDIR, name), ignore_errors=True)
            os.makedirs(os.path.join(WORKDIR, name, "dir"))
        put_input("sample.fits", lambda p: shutil.copyfile(SAMPLE, p))
        rng = np.random.default_rng(31)
        sky = (1000 + rng.normal(0, 30, (70, 90))).astype(np.int32)
        sky[20:25, 30:40] += 50000
        put_input("sky.fits", lambda p: fits.PrimaryHDU(sky).writeto(p))
        put_input("float.fits", lambda p: fits.PrimaryHDU(np.ones((4, 5), np.float32)).writeto(p))
        put_input("cube.fits", lambda p: fits.PrimaryHDU(np.zeros((3, 4, 5), np.int16)).writeto(p))
        put_input("text.fits", lambda p: open(p, "w").write("not a FITS file\n"))
        grey16 = (np.arange(60 * 40, dtype=np.uint32).reshape(40, 60) * 27 % 65536).astype(np.uint16)
        grey8 = (np.arange(33 * 21).reshape(21, 33) % 251).astype(np.uint8)
        put_input("grey8.png", lambda p: Image.fromarray(grey8).save(p))
        put_input("grey16.png", lambda p: Image.fromarray(grey16).save(p))
        put_input("interlaced.png", lambda p: Image.fromarray(grey8).save(p, interlace=1))
        put_input("bits1.png", lambda p: Image.fromarray(grey8 > 100).save(p))
        put_input("grey8.tif", lambda p: Image.fromarray(grey8).save(p))
        put_input("grey16.tif", lambda p: Image.fromarray(grey16).save(p))
        put_input("grey8.pgm", lambda p: Image.fromarray(grey8).save(p))
        put_input("colour.png", lambda p: Image.new("RGB", (4, 3), (200, 10, 10)).save(p))
        cls.put_32_bit_pictures(rng)
        cls.put_chained_pictures(rng)

    @classmethod
    def put_32_bit_pictures(cls, rng):
        """Grey TIFF pictures of 32-bit samples, which the Windows host reads itself (WIC has
        no such grey): Pillow's, in one strip, or in several compressed (Deflate and LZW with
        the horizontal predictor, PackBits), turned, of several pages; unsigned and Motorola
        order written here. cls.shown holds what
        Pillow shows of each, for a save's arguments."""
        s32 = rng.integers(-2 ** 31, 2 ** 31 - 1, size=(150, 130), endpoint=True).astype(np.int32)
        s32[0, :2] = -2 ** 31, 2 ** 31 - 1
        u32 = rng.integers(0, 2 ** 31 - 1, size=(37, 23), endpoint=True).astype(np.uint32)
        u16 = rng.integers(0, 65535, size=(37, 23), endpoint=True).astype(np.uint16)
        small = s32[:37, :23]
        runs = s32.copy()
        runs[40:90, 20:100] = 7
        put_input("s32.tif", lambda p: Image.fromarray(s32).save(p))
        put_input("s32-deflate.tif", lambda p: Image.fromarray(s32).save(
            p, compression="tiff_adobe_deflate", tiffinfo={317: 2}))
        put_input("s32-lzw.tif", lambda p: Image.fromarray(s32).save(
            p, compression="tiff_lzw", tiffinfo={317: 2}))
        put_input("s32-packbits.tif", lambda p: Image.fromarray(runs).save(p, compression="packbits"))
        # Runs long enough to fill LZW's table of 12-bit codes, and to clear it.
        put_input("flat-lzw.tif", lambda p: Image.fromarray(np.full((300, 400), -5, np.int32)).save(
            p, compression="tiff_lzw"))
        put_input("s32-mm.tif", lambda p: open(p, "wb").write(
            tiff32_bytes(small, big_endian=True, rows_per_strip=5)))
        put_input("u32.tif", lambda p: open(p, "wb").write(tiff32_bytes(u32, rows_per_strip=7)))
        # Its sample format as a signed LONG, which libtiff takes as a SHORT.
        put_input("s32-slong.tif", lambda p: open(p, "wb").write(tiff32_bytes(small, tags={339: (9, [2])})))
        put_input("u32-loop.tif", lambda p: open(p, "wb").write(tiff32_bytes(u32, next_page=8)))
        put_input("u32-past.tif", lambda p: open(p, "wb").write(tiff32_bytes(u32, next_page=10 ** 6)))
        for orientation in (3, 6):
            put_input("s32-turned-%d.tif" % orientation, lambda p: Image.fromarray(small).save(
                p, tiffinfo={274: orientation}))
        put_input("pages.tif", lambda p: Image.fromarray(u16).save(
            p, save_all=True, append_images=[Image.fromarray(u16.astype(np.uint8)),
                                             Image.fromarray(small)]))
        folder = os.path.join(WORKDIR, "linux")
        with Image.open(os.path.join(folder, "s32-deflate.tif")) as image:
            assert (image.tag_v2[259], image.tag_v2[317]) == (8, 2), "not Deflate with differences"
            assert len(image.tag_v2[273]) > 1, "one strip"
        cls.shown = {}
        for args in [("s32.tif",), ("s32-deflate.tif",), ("s32-lzw.tif",), ("s32-packbits.tif",),
                     ("flat-lzw.tif",), ("s32-mm.tif",), ("s32-slong.tif",), ("u32.tif",),
                     ("u32-loop.tif",), ("u32-past.tif",), ("s32-turned-3.tif",), ("s32-turned-6.tif",),
                     ("pages.tif", "--page", "3")]:
            with Image.open(os.path.join(folder, args[0])) as image:
                image.seek(int(args[2]) - 1 if len(args) > 1 else 0)
                image.load()  # which turns a TIFF as its Orientation says
                cls.shown[args] = np.asarray(image).astype(np.int64)
        assert np.array_equal(cls.shown[("s32-mm.tif",)], small)
        assert np.array_equal(cls.shown[("u32.tif",)], u32)
        assert np.array_equal(cls.shown[("s32-slong.tif",)], small)
        assert np.array_equal(cls.shown[("pages.tif", "--page", "3")], small)
        assert np.array_equal(cls.shown[("s32-turned-3.tif",)], small[::-1, ::-1])
        assert np.array_equal(cls.shown[("s32-turned-6.tif",)], np.rot90(small, -1))
        # Damaged ones, each with the words of the Windows host's refusal.
        good = tiff32_bytes(u32, rows_per_strip=7)
        cls.damaged = [
            ("cut.tif", good[:-100], "strip 6 lies beyond the end of the file"),
            ("far.tif", tiff32_bytes(u32, tags={273: (4, [10 ** 9])}),
             "strip 1 lies beyond the end of the file"),
            ("strips.tif", tiff32_bytes(u32[:1, :1], tags={257: (4, [10 ** 6]), 278: (4, [1])}),
             "its strip offsets are fewer than its strips"),
            ("table.tif", tiff32_bytes(u32, tags={257: (4, [10 ** 6]), 278: (4, [1]),
                                                  273: (4, [8], 10 ** 6)}),
             "its strip offsets lie beyond the end of the file"),
            ("count.tif", tiff32_bytes(u32, deflate=True, tags={279: (4, [2 ** 31])}),
             "strip 1 lies beyond the end of the file"),
            ("deflate.tif", tiff32_bytes(u32, deflate=True, rows_per_strip=7).replace(b"x\x9c", b"x\x9d"),
             "strip 1 cannot be inflated: incorrect header check"),
            ("lzw.tif", tiff32_bytes(u32, tags={259: (3, [5])}),
             "strip 1 cannot be decoded: it does not begin with LZW's Clear code"),
            ("short.tif", tiff32_bytes(u32, deflate=True, tags={279: (4, [40])}),
             "strip 1 holds fewer rows than it should"),
            # Rows of 240 MB, which no byte of these files holds.
            ("wide.tif", tiff32_bytes(u32[:1, :1], tags={256: (4, [6 * 10 ** 7])}),
             "strip 1 lies beyond the end of the file"),
            ("wide-deflate.tif", tiff32_bytes(u32[:1, :1], deflate=True, tags={256: (4, [6 * 10 ** 7])}),
             "strip 1 holds fewer rows than it should"),
        ]
        for name, data, _ in cls.damaged:
            put_input(name, lambda p: open(p, "wb").write(data))
        # An Orientation of two values, which libtiff passes over: the picture as stored.
        put_input("u32-orientations.tif", lambda p: open(p, "wb").write(
            tiff32_bytes(u32, tags={274: (3, [6, 6])})))
        # A strip byte count too small: libtiff reads the rows all the same.
        put_input("u32-bytes.tif", lambda p: open(p, "wb").write(tiff32_bytes(u32, tags={279: (4, [100])})))

    @classmethod
    def put_chained_pictures(cls, rng):
        """16-bit TIFF pictures that Pillow writes, of one page and of two, and copies of them
        whose chain of directories is damaged: the next directory beyond the end of the file,
        a directory that is its own successor, two directories that name each other, the
        first directory beyond the end of the file."""
        first = rng.integers(0, 65535, size=(48, 64), endpoint=True).astype(np.uint16)
        second = rng.integers(0, 65535, size=(48, 64), endpoint=True).astype(np.uint16)
        put_input("g16.tif", lambda p: Image.fromarray(first).save(p))
        put_input("pages16.tif", lambda p: Image.fromarray(first).save(
            p, save_all=True, append_images=[Image.fromarray(second)]))
        folder = os.path.join(WORKDIR, "linux")

        def directories(name):
            """The file's bytes and, per directory, its offset and where its next offset lies."""
            data = bytearray(open(os.path.join(folder, name), "rb").read())
            assert data[:4] == b"II*\0", "not a TIFF of Intel order"
            found, at = [], struct.unpack_from("<I", data, 4)[0]
            while at:
                next_at = at + 2 + 12 * struct.unpack_from("<H", data, at)[0]
                found.append((at, next_at))
                at = struct.unpack_from("<I", data, next_at)[0]
            return data, found

        def patched(name, into, at, value):
            data, _ = directories(name)
            struct.pack_into("<I", data, at, value)
            put_input(into, lambda p: open(p, "wb").write(bytes(data)))

        data, ((one, one_next),) = directories("g16.tif")
        patched("g16.tif", "past16.tif", one_next, len(data) + 1000)
        patched("g16.tif", "loop16.tif", one_next, one)
        patched("g16.tif", "first16.tif", 4, len(data) + 1000)
        data, ((one, _), (two, two_next)) = directories("pages16.tif")
        patched("pages16.tif", "cycle2.tif", two_next, one)
        put_input("float.tif", lambda p: Image.fromarray(first.astype(np.float32)).save(p))

    def assertSame(self, results, what, any_order=False):
        """The same exit code, standard output, standard error and outputs (none from either
        when the command fails); with any_order, the lines of standard output before the
        last, and of standard error, in any order (files converted side by side end in any
        order)."""
        (lc, lo, le, lf), (wc, wo, we, wf) = results
        if any_order:
            lo, wo = [sorted(o.splitlines()[:-1]) + o.splitlines()[-1:] for o in (lo, wo)]
            le, we = [sorted(e.splitlines()) for e in (le, we)]
        self.assertEqual((wc, wo), (lc, lo), "%s: exit code and standard output\n%s" % (what, we))
        self.assertEqual(we, le, what)
        for n, (a, b) in enumerate(zip(lf, wf)):
            if lc == 0:
                self.assertIsNotNone(a, "%s: the Linux host wrote no output %d" % (what, n))
            self.assertEqual(b, a, "%s: output %d differs" % (what, n))

    def test_listings(self):
        for args in [("info", "sample.fits"), ("info", "sample.fits", "--json"),
                     ("info", "sample.fits", "--page", "3", "--json"),
                     ("info", "sample.fits", "sky.fits", "--json"), ("info", "missing.fits"),
                     ("info", "text.fits", "--json"), ("info", "sample.fits", "--page", "4")]:
            with self.subTest(args):
                self.assertSame(both(*args), args)

    def test_refusals_keep_their_code_and_sentence(self):
        """The Windows host lists no units: the rest of the refusal is the Linux host's, and
        the sentence says where the units are listed."""
        for name in ("float.fits", "cube.fits"):
            with self.subTest(name):
                (lc, lo, le, _), (wc, wo, we, _) = both("info", name, "--json")
                self.assertEqual(wc, lc)
                linux, windows = json.loads(lo), json.loads(wo)
                self.assertEqual(windows["error"]["code"], linux["error"]["code"])
                self.assertIsNone(windows["units"])
                self.assertEqual(windows["error"]["commands"], [])
                self.assertTrue(windows["error"]["message"].startswith(name + ": "))
                self.assertIn("listed by the Linux host", windows["error"]["message"])
                self.assertIn(windows["error"]["message"], we)

    def test_loads_give_the_same_bytes(self):
        cases = []
        for page, formats in ((1, ("png", "tif", "pgm")), (2, ("png", "tif", "pgm")), (3, ("tif",))):
            for f in formats:
                cases.append(("sample.fits", page, f, []))
        for stretch in STRETCHES:
            cases.append(("sky.fits", 1, "png", stretch))
        cases.append(("sample.fits", 1, "png", ["--compression", "fast"]))
        cases.append(("sample.fits", 1, "png", ["--compression", "small"]))
        cases.append(("sample.fits", 3, "png", []))  # refused: 32 bits into PNG
        for name, page, f, extra in cases:
            with self.subTest((name, page, f, extra)):
                out = "out." + f
                self.assertSame(both("load", name, out, "--page", str(page), *extra,
                                     outputs=[out]), (name, page, f, extra))

    def test_standard_output_takes_the_bytes_untranslated(self):
        for f in ("png", "tif", "pgm"):
            for extra in ([], ["--top-down"]):
                with self.subTest((f, extra)):
                    results = both("load", "sample.fits", "-", "--format", f, *extra)
                    self.assertSame(results, f)
                    self.assertGreater(len(results[1][1]), 3000)

    def test_saves_give_the_same_fits_bytes(self):
        for name, extra in [("grey8.png", []), ("grey16.png", []), ("interlaced.png", []),
                            ("bits1.png", []), ("grey8.tif", []), ("grey16.tif", []),
                            ("grey8.pgm", []), ("grey16.png", ["--bits", "32"]),
                            ("grey8.png", ["--top-down"]), ("grey16.png", ["--bits", "8"]),
                            ("colour.png", []), ("pages.tif", []), ("pages.tif", ["--page", "4"]),
                            ("s32.tif", ["--bits", "16"]), ("u32-bytes.tif", []),
                            ("u32-orientations.tif", [])]:
            with self.subTest((name, extra)):
                self.assertSame(both("save", name, "saved.fits", *extra, outputs=["saved.fits"]),
                                (name, extra))

    def test_saves_of_32_bit_tiff_hold_the_picture(self):
        """The same FITS bytes from both hosts, holding what Pillow shows, the bottom row
        first."""
        for args, shown in self.shown.items():
            with self.subTest(args):
                results = both("save", *args[:1], "saved.fits", *args[1:], outputs=["saved.fits"])
                self.assertSame(results, args)
                self.assertEqual(results[1][0], 0, results[1][2])
                path = os.path.join(WORKDIR, "windows", "saved.fits")
                with fits.open(path) as hdul:
                    self.assertEqual(hdul[0].header["BITPIX"], 32)
                    self.assertTrue(np.array_equal(hdul[0].data.astype(np.int64), np.flipud(shown)))

    def test_damaged_32_bit_tiff_is_refused_cleanly(self):
        """Refused by both hosts, by the Windows host in a sentence of its own reader, within
        the run's time limit and in the memory of a small save (Wine itself takes about 25
        MiB), with nothing left behind."""
        folder = os.path.join(WORKDIR, "windows")
        peak = os.path.join(WORKDIR, "peak")
        for name, _, words in self.damaged:
            with self.subTest(name):
                before = sorted(os.listdir(folder))
                (lc, _, le, lf), (wc, _, we, wf) = both("save", name, "saved.fits",
                                                        outputs=["saved.fits"])
                self.assertEqual((lc, wc), (1, 1), le + we)
                self.assertEqual(we, "quorril-fits: %s cannot be saved: it is damaged or "
                                 "truncated (%s).\n" % (name, words))
                self.assertEqual((lf, wf), ([None], [None]))
                self.assertEqual(sorted(os.listdir(folder)), before)
                run("/usr/bin/time", "-f", "%M", "-o", peak, WINDOWS, "save", name, "saved.fits",
                    cwd=folder)
                self.assertLess(int(open(peak).read().split()[-1]), 100 * 1024, "KiB at most")

    def test_tiff_chains_are_walked_as_on_linux(self):
        """The pages of a TIFF counted as libtiff counts them, whatever its chain of
        directories: the same exit code, words and FITS bytes from both hosts, nothing left
        behind. A first directory beyond the end of the file is refused by each host in
        words of its own."""
        folder = os.path.join(WORKDIR, "windows")
        for name, extra in [("past16.tif", []), ("loop16.tif", []), ("loop16.tif", ["--page", "2"]),
                            ("cycle2.tif", []), ("cycle2.tif", ["--page", "1"]),
                            ("cycle2.tif", ["--page", "2"]), ("cycle2.tif", ["--page", "3"]),
                            ("pages16.tif", []), ("pages16.tif", ["--page", "1"]),
                            ("pages16.tif", ["--page", "2"]), ("float.tif", []),
                            ("first16.tif", [])]:
            with self.subTest((name, extra)):
                if os.path.exists(os.path.join(folder, "saved.fits")):
                    os.remove(os.path.join(folder, "saved.fits"))
                before = sorted(os.listdir(folder))
                results = both("save", name, "saved.fits", *extra, outputs=["saved.fits"])
                if name == "first16.tif":
                    (lc, _, le, lf), (wc, _, we, wf) = results
                    self.assertEqual((lc, wc, lf, wf), (1, 1, [None], [None]), le + we)
                    refusal = "quorril-fits: first16.tif cannot be saved: "
                    self.assertTrue(le.startswith(refusal) and we.startswith(refusal), le + we)
                else:
                    self.assertSame(results, (name, extra))
                self.assertEqual(sorted(os.listdir(folder)),
                                 sorted(before + ["saved.fits"] * (results[1][0] == 0)))
        # The saved page of two that name each other is the one asked.
        with Image.open(os.path.join(folder, "pages16.tif")) as image:
            image.seek(1)
            second = np.asarray(image).astype(np.int64)
        both("save", "cycle2.tif", "saved.fits", "--page", "2", outputs=["saved.fits"])
        with fits.open(os.path.join(folder, "saved.fits")) as hdul:
            self.assertTrue(np.array_equal(hdul[0].data.astype(np.int64), np.flipud(second)))

    def test_batches_give_the_same_pictures(self):
        for extra in (["--page", "all", "--format", "tif", "--jobs", "2"],
                      ["--stretch", "zscale", "--jobs", "1"],
                      ["--page", "all"]):
            with self.subTest(extra):
                self.assertSame(both("load", "sample.fits", "sky.fits", "text.fits", "--out-dir",
                                     "dir", *extra, outputs=["dir"]), extra, any_order=True)

    def test_a_replaced_out_keeps_its_attributes(self):
        """What Linux keeps of OUT is its mode and owner (the host's output suite); what Windows
        keeps is its attributes: hidden and system stay on an OUT that a load replaces, and a
        new OUT (written through a scratch file whose dotted name Wine shows hidden) has none."""
        folder = os.path.join(WORKDIR, "windows")
        out = os.path.join(folder, "kept.png")

        def attributes():
            code, listed, _ = run(WINE, "cmd", "/c", "attrib", "kept.png", cwd=folder)
            self.assertEqual(code, 0)
            # Its letters, then the path on drive Z: ("A   H        Z:\\...").
            return set(listed.decode().split(":")[0][:-1]) - {" "}

        for given, kept in (("+h", {"H"}), ("+s", {"S"}), (None, set())):
            with self.subTest(given):
                if os.path.exists(out):
                    os.remove(out)
                if given:
                    open(out, "w").write("older")
                    self.assertEqual(run(WINE, "cmd", "/c", "attrib", given, "kept.png",
                                         cwd=folder)[0], 0)
                    self.assertTrue(kept <= attributes(), "attrib %s did not take" % given)
                code, _, err = run(WINDOWS, "load", "sample.fits", "kept.png", cwd=folder)
                self.assertEqual(code, 0, err)
                self.assertEqual(open(out, "rb").read(8), b"\x89PNG\r\n\x1a\n")
                self.assertEqual(attributes() & {"H", "S"}, kept)

    def test_names_beyond_ascii(self):
        """A name of letters beyond ASCII reaches the file through UTF-16 on Windows."""
        name = "Ünïcødé ß 星.fits"
        put_input(name, lambda p: shutil.copyfile(SAMPLE, p))
        self.assertSame(both("info", name, "--json"), "info")
        self.assertSame(both("load", name, "ß.png", "--page", "2", outputs=["ß.png"]), "load")
        self.assertSame(both("save", "ß.png", "星.fits", outputs=["星.fits"]), "save")


def main():
    global LINUX, WINDOWS, SAMPLE, WORKDIR, WINE
    LINUX, WINDOWS, SAMPLE, WORKDIR, WINE = [os.path.abspath(a) for a in sys.argv[1:6]]
    if not os.path.exists(LINUX):
        sys.exit("%s is missing: build the linux-i386 preset first" % LINUX)
    warnings.simplefilter("ignore")
    os.makedirs(WORKDIR, exist_ok=True)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(SameResults)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
