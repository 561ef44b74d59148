"""What a refused file holds, and the commands that get at its images, run as printed.

    units_tests.py GROUP PROGRAM HOSTILE WORKDIR

GROUP is refusals (every refusal of astropy's test files, the hostile fixtures and a few
files written here: its commands run as printed, twice, in a scratch folder, and what they
make read by the host), units ('info --units' against astropy's fits.info) or lines (the
command line around them). Expected units, images and values come from astropy; CFITSIO's
imcopy (Debian's libcfitsio-bin) runs the commands. Run with Debian's python3.
"""
import bz2
import fnmatch
import glob
import gzip
import io
import json
import lzma
import os
import pickle
import re
import resource
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import warnings
import zipfile
import zlib

import numpy as np
from astropy.io import fits
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import host_run  # noqa: E402
import other_user  # noqa: E402
from preload import preloadable  # noqa: E402

PROGRAM = HOSTILE = WORKDIR = SHIM = None
SANITIZED = False
# Whether the program lists units. The Windows host (tests/windows/host_suites.py) does not:
# its refusals end with where they are listed, and print no command.
UNITS_LISTED = True
LISTED_ON_LINUX = ("its units are listed by the Linux host (quorril-fits info --units), which "
                   "reads them with CFITSIO; the Windows host has no CFITSIO")
ASTROPY_DATA = os.path.join(os.path.dirname(fits.__file__), "tests", "data")
WCS_DATA = os.path.join(os.path.dirname(fits.__file__), "..", "..", "wcs", "tests", "data")


def run(*args, cwd=None):
    """The program's exit code, standard output and standard error."""
    done = subprocess.run([PROGRAM, *args], capture_output=True, text=True, errors="replace",
                          timeout=60, cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def scratch(name):
    return host_run.fresh_folder(os.path.join(WORKDIR, name))


def astropy_files():
    """The FITS files and headers of astropy's tests that Debian's python3-astropy installs,
    as its file list names them: a file that a person or another program left beside them
    is no part of the package."""
    listed = subprocess.run(["dpkg-query", "-L", "python3-astropy"], capture_output=True,
                            text=True, check=True).stdout.splitlines()
    kinds = [(os.path.realpath(ASTROPY_DATA), ("*.fits",)),
             (os.path.realpath(WCS_DATA), ("*.fits*", "*.hdr"))]
    found = set()
    for path in map(os.path.realpath, listed):
        for folder, patterns in kinds:
            if path.startswith(folder + os.sep) and os.path.isfile(path) and any(
                    fnmatch.fnmatch(os.path.basename(path), p) for p in patterns):
                found.add(path)
    assert found, "python3-astropy lists no test file under " + ASTROPY_DATA
    return sorted(found)


def hostile_files():
    return sorted(glob.glob(os.path.join(HOSTILE, "*.fits")))


def made_files():
    """Files of the kinds the issue names, written by astropy: small floating-point values
    (a flat image for [pixj X]), two values only, NaN and infinities, BSCALE and BZERO on
    floats, 64-bit integers that fit 32 bits and unsigned ones that do not, a float cube,
    a tile-compressed float image, a gzip'd file, a header whose data are missing, and
    tables only; and astropy's gzip'd distortion tables unpacked, floating-point images in
    extensions."""
    folder = os.path.join(WORKDIR, "made")
    if os.path.isdir(folder):
        return sorted(glob.glob(os.path.join(folder, "*")))
    os.makedirs(folder)

    def path(name):
        return os.path.join(folder, name)

    ramp = np.linspace(0, 2.7e-4, 35 * 24, dtype=np.float32).reshape(24, 35)
    fits.PrimaryHDU(ramp).writeto(path("small-values.fits"))
    fits.PrimaryHDU((np.arange(40 * 30) % 2).reshape(30, 40).astype(np.float64)).writeto(
        path("two-values.fits"))
    holes = np.arange(20 * 10, dtype=np.float32).reshape(10, 20) - 50
    holes[0, 0], holes[1, 1], holes[2, 2] = np.nan, np.inf, -np.inf
    fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(holes, name="HOLES")]).writeto(
        path("nan-inf.fits"))
    scaled = fits.PrimaryHDU(np.arange(12, dtype=np.float32).reshape(3, 4))
    scaled.header["BSCALE"], scaled.header["BZERO"] = 1e-6, 7.0
    scaled.writeto(path("float-bscale.fits"))
    fits.PrimaryHDU(np.array([[-5, 2**31 - 1], [100000, -2**31]], np.int64)).writeto(
        path("int64.fits"))
    fits.PrimaryHDU(np.array([[0, 2**63, 2**64 - 1, 5]], np.uint64)).writeto(path("uint64.fits"))
    fits.PrimaryHDU(np.arange(4 * 6 * 5, dtype=np.float32).reshape(4, 6, 5) / 7).writeto(
        path("float-cube.fits"))
    fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(ramp * 1e3)]).writeto(
        path("compressed-float.fits"))
    with open(path("small-values.fits"), "rb") as f, gzip.open(path("small-values.fits.gz"), "wb") as g:
        g.write(f.read())
    header = fits.PrimaryHDU(np.zeros((300, 400), np.float32)).header
    with open(path("header-only.hdr"), "wb") as f:
        f.write(header.tostring().encode("ascii"))
    fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns(
        [fits.Column(name="A", format="J", array=np.arange(5))])]).writeto(path("tables-only.fits"))
    [packed] = [f for f in astropy_files() if os.path.basename(f) == "dist_lookup.fits.gz"]
    with gzip.open(packed, "rb") as f, open(path("dist_lookup.fits"), "wb") as g:
        g.write(f.read())
    return sorted(glob.glob(os.path.join(folder, "*")))


def isolated(seconds, read, *args):
    """read(*args) in a child process, or None when it fails, crashes or runs past the time:
    a hostile header of 2^31 - 1 axes keeps astropy busy for many minutes, and its
    decompression of a hostile tile-compressed image dies of SIGFPE."""
    results, sending = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(results)
        signal.alarm(seconds)  # the default action ends the child
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                answer = pickle.dumps(read(*args))
        except BaseException:
            answer = pickle.dumps(None)
        with os.fdopen(sending, "wb") as f:
            f.write(answer)
        os._exit(0)
    os.close(sending)
    with os.fdopen(results, "rb") as f:
        answer = f.read()
    os.waitpid(child, 0)
    return pickle.loads(answer) if answer else None


def astropy_images(path):
    return isolated(2, read_images, path)


def read_images(path):
    """Per unit index, the image astropy reads there with data: its values. Random groups
    and tables are no images; an image whose data astropy cannot read has none."""
    images = {}
    packed = path.endswith(".gz")
    with fits.open(path, ignore_missing_end=True, ignore_missing_simple=True) as hdul:
        for index, hdu in enumerate(hdul):
            if isinstance(hdu, fits.GroupsHDU) or not isinstance(
                    hdu, (fits.PrimaryHDU, fits.ImageHDU, fits.CompImageHDU)):
                continue
            # Only data that the file holds whole: a hostile header declares gigabytes.
            if not packed and hdul.fileinfo(index)["datLoc"] + hdu.size > os.path.getsize(path):
                continue
            try:
                data = hdu.data
            except Exception:
                continue
            if data is not None and data.size:
                images[index] = np.array(data)
    return images


def unit_of(command):
    return int(re.search(r"\[(\d+)\](?:\[|')", command).group(1))


def made_file(folder, before):
    made = sorted(set(os.listdir(folder)) - before)
    return made


class Refusals(unittest.TestCase):
    def check_refusal(self, path):
        """Every command of the refusal of path, run as printed twice in a row in a scratch
        folder, makes one file that the host lists with pages; the same image as astropy
        reads in the unit, scaled where it is not integers. Without commands, the message
        says that there is no image."""
        folder = scratch("run")
        code, out, err = run("info", path, "--json", cwd=folder)
        if code == 0:
            return None
        self.assertEqual(code, 1, err)
        refusal = json.loads(out)
        commands, message = refusal["error"]["commands"], refusal["error"]["message"]
        lines = err.splitlines()
        self.assertEqual(lines[0], "quorril-fits: %s." % message)
        if not UNITS_LISTED and not re.search("not a FITS file", message):
            # What the file holds is listed by the Linux host only, and no command is printed.
            self.assertTrue(message.endswith("; " + LISTED_ON_LINUX), message)
            self.assertEqual((commands, len(lines)), ([], 1))
            message = message[:-len("; " + LISTED_ON_LINUX)]
        # The sentence agrees with the code.
        words = {-144: "holds no image", -27: "BITPIX", -11: "ax[ei]s", -9: "not a FITS file",
                 -7: "truncated|empty"}
        self.assertRegex(message.split(". ")[0], words[refusal["error"]["code"]])
        if not UNITS_LISTED:
            self.assertEqual(commands, [])
            return False
        self.assertEqual(lines[len(lines) - len(commands):], ["  " + c for c in commands])
        unreadable = re.search("not a FITS file|CFITSIO cannot read it|CFITSIO finds no FITS file|"
                               "unpack it with", message)
        images = None if unreadable else astropy_images(path)
        if not commands:
            self.assertNotIn("command", message)
            # The last sentence says what the file holds.
            self.assertRegex(message.split(". ")[-1],
                             "holds no image|no data at all|a header only|header kept alone|"
                             "not a FITS file|CFITSIO cannot read it|CFITSIO finds no FITS file")
            # Where CFITSIO reads the file, astropy finds no image with a value in it either.
            for values in (images or {}).values():
                self.assertFalse(np.isfinite(values.astype(np.float64)).any(), path)
            return False
        self.assertIn("imcopy is in Debian's libcfitsio-bin", message)
        self.assertEqual(message.count("libcfitsio-bin"), 1)
        made = {}
        for attempt in (1, 2):
            for command in commands:
                before = set(os.listdir(folder))
                done = subprocess.run(command, shell=True, cwd=folder, capture_output=True,
                                      text=True, executable="/bin/sh", timeout=60)
                self.assertEqual(done.returncode, 0, (attempt, command, done.stderr))
                new = made_file(folder, before)
                # The first run makes one new file a command; the second changes nothing.
                self.assertEqual(len(new), 1 if attempt == 1 else 0, (attempt, command, new))
                if attempt == 1:
                    made[command] = new[0]
        for command, name in made.items():
            unit = unit_of(command)
            self.assertIn(name, command)
            code, out, err = run("info", name, "--json", cwd=folder)
            self.assertEqual(code, 0, (command, err))
            self.assertGreaterEqual(json.loads(out)["pageCount"], 1)
            self.check_copy(path, images, unit, command, os.path.join(folder, name))
        if images is not None:
            # Every unit that astropy reads as an image with data has its command.
            self.assertEqual(sorted(images), sorted(unit_of(c) for c in commands), path)
        return True

    def check_copy(self, path, images, unit, command, copy):
        """The copy's stored values against astropy's reading of the unit: the same where
        they are integers, else given back by the scaling that the command states."""
        with fits.open(copy, do_not_scale_image_data=True) as hdul:
            stored = hdul[0].data.astype(np.float64)
        if images is None or unit not in images:
            return
        source = images[unit]
        if source.ndim > 2:
            source = source.reshape((-1,) + source.shape[-2:])[0]
        stored = stored.reshape(source.shape)
        finite = np.isfinite(source.astype(np.float64))
        if "[pixj" not in command:
            # Integers are copied as they are, BZERO and BSCALE with them.
            with fits.open(copy) as hdul:
                copied = hdul[0].data.reshape(source.shape)
            self.assertTrue(np.array_equal(copied, source), (path, unit))
            return
        values = source.astype(np.float64)[finite]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            header = fits.getheader(path, unit)
        if (header["BITPIX"] == 64 and header.get("BSCALE", 1) == 1 and header.get("BZERO", 0) == 0
                and values.min() >= -2**31 and values.max() <= 2**31 - 1):
            # 64-bit integers that fit 32 bits are copied exactly.
            self.assertIn("[pixj X]", command)
        if len(np.unique(values)) > 1:
            # Not a flat image: as many distinct values as the source, up to the rounding.
            self.assertGreater(len(np.unique(stored[finite])), 1, command)
        scale = re.search(r"\(X ([+-]) ([0-9.e+-]+)\) \* ([0-9.e+-]+) - 2000000000", command)
        if scale is None:
            self.assertTrue(re.search(r"\[pixj (0 \* X|X)\]", command), command)
            if command.endswith("X]' %s" % os.path.basename(copy)) and "[pixj X]" in command:
                self.assertTrue(np.array_equal(stored[finite], values))
            return
        low = float(scale.group(2)) * (-1 if scale.group(1) == "+" else 1)
        factor = float(scale.group(3))
        back = low + (stored[finite] + 2e9) / factor
        # Given back to a millionth of the range (CFITSIO computes in doubles, and a BZERO
        # of 2^63 takes 11 bits of them), and to the precision of astropy's own values.
        precision = np.finfo(source.dtype).eps if source.dtype.kind == "f" else 0
        allowed = 1e-6 * (values.max() - values.min()) + 2 * precision * np.abs(values).max()
        self.assertLessEqual(np.abs(back - values).max(), allowed, command)
        # From the unit's own range: its lowest value to -2e9, its highest to 2e9.
        self.assertLessEqual(abs(low - values.min()), allowed, command)
        self.assertLessEqual(abs(low + 4e9 / factor - values.max()), allowed, command)

    def test_every_refusal_leads_to_pages_or_says_there_is_no_image(self):
        files = astropy_files() + hostile_files() + made_files()
        printed = []
        for path in files:
            with self.subTest(os.path.relpath(path, WORKDIR)):
                if self.check_refusal(path):
                    printed.append(os.path.basename(path))
        # Files that hold images behind a refusal: each got its commands (dist_lookup.fits
        # is the package's gzip'd file, unpacked here).
        for name in [] if not UNITS_LISTED else ["dist_lookup.fits", "dist_lookup.fits.gz", "arange.fits", "comp.fits",
                     "o4sp040b0_raw.fits", "small-values.fits", "two-values.fits",
                     "float-cube.fits", "nan-inf.fits", "float-bscale.fits", "uint64.fits",
                     "compressed-float.fits", "extension_bitpix_float.fits"]:
            self.assertIn(name, printed)

    def test_no_name_of_an_existing_file(self):
        """A name that exists in the folder is never written: the host takes the next."""
        folder = scratch("taken")
        source = os.path.join(folder, "taken.fits")
        fits.PrimaryHDU(np.ones((3, 4), np.float32) * [1, 2, 3, 4]).writeto(source)
        for name in ("taken-0.fits", "taken-0_2.fits"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("mine")
        code, out, _ = run("info", "taken.fits", "--json", cwd=folder)
        self.assertEqual(code, 1)
        [command] = json.loads(out)["error"]["commands"]
        self.assertTrue(command.startswith("test -e taken-0_3.fits || imcopy 'taken.fits[0]"),
                        command)
        subprocess.run(command, shell=True, cwd=folder, check=True, executable="/bin/sh")
        for name in ("taken-0.fits", "taken-0_2.fits"):
            with open(os.path.join(folder, name)) as f:
                self.assertEqual(f.read(), "mine")
        self.assertEqual(run("info", "taken-0_3.fits", cwd=folder)[0], 0)


def astropy_units(path):
    """fits.info's rows, with each unit's BITPIX and EXTNAME as stored (a compressed
    image's EXTNAME is that of its binary table, where CFITSIO reads it; its BITPIX is the
    image's)."""
    rows = fits.info(path, output=False)
    with fits.open(path) as hdul, fits.open(path, disable_image_compression=True) as stored:
        return [tuple(row[:7]) for row in rows], [
            (hdu.header["BITPIX"], kept.header.get("EXTNAME")) for hdu, kept in zip(hdul, stored)]


class Units(unittest.TestCase):
    KINDS = {"PrimaryHDU": "image", "ImageHDU": "image", "CompImageHDU": "image",
             "BinTableHDU": "table", "TableHDU": "table", "GroupsHDU": "random groups"}

    def test_units_as_astropy_lists_them(self):
        compared = 0
        for path in astropy_files() + hostile_files() + made_files():
            with self.subTest(os.path.basename(path)):
                listed = isolated(2, astropy_units, path)
                if listed is None:
                    continue
                rows, headers = listed
                if any(row[3] not in self.KINDS for row in rows):
                    continue  # SIMPLE = F: no FITS file to either
                code, out, err = run("info", "--units", "--json", path)
                if code != 0:
                    # CFITSIO is stricter than astropy with some hostile headers.
                    self.assertIn("CFITSIO", err)
                    continue
                units = json.loads(out)["units"]
                self.assertEqual(len(units), len(rows))
                for unit, row, (bitpix, extname) in zip(units, rows, headers):
                    kind, dims = self.KINDS[row[3]], row[5]
                    self.assertEqual(unit["index"], row[0])
                    self.assertEqual(unit["kind"], kind)
                    self.assertEqual(unit["bitpix"], bitpix)
                    self.assertEqual(unit["extname"], extname)
                    if kind == "table":
                        self.assertEqual(unit["axes"][1], int(dims.split("R")[0]))
                    elif kind == "random groups":
                        self.assertEqual(tuple(unit["axes"][1:]), tuple(dims))
                    else:
                        self.assertEqual(tuple(unit["axes"]), tuple(dims))
                compared += 1
        self.assertGreater(compared, 60)

    def test_the_words_of_a_listing(self):
        code, out, err = run("info", "--units", os.path.join(WCS_DATA, "2wcses.hdr"),
                             os.path.join(ASTROPY_DATA, "o4sp040b0_raw.fits"))
        self.assertEqual((code, err), (0, ""))
        first, second = out.split("\n\n")
        self.assertIn("[0] image, BITPIX -32, 2048 x 4096, a header only", first)
        self.assertIn("[1] image, BITPIX 16, 62 x 44, EXTNAME 'SCI'", second)
        self.assertIn("[2] image, BITPIX 16, no axes, EXTNAME 'ERR', no data", second)

    def test_what_is_missing_of_each_unit(self):
        """The line and hasData of units whose data are all there, cut short or missing, the
        sizes from astropy's reading of the same headers (a table's heap, random groups'
        parameters included); an EXTNAME byte that is no printable ASCII is shown as '?'."""
        folder = scratch("missing")

        def path(name):
            return os.path.join(folder, name)
        heap = fits.Column(name="V", format="PJ()",
                           array=np.array([np.arange(n) for n in (3, 50, 7)], dtype=object))
        fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns([heap])]).writeto(path("heap.fits"))
        groups = fits.GroupData(np.zeros((30, 1, 4, 4), np.int16), parnames=["UU", "VV"],
                                pardata=[np.zeros(30, np.int16)] * 2, bitpix=16)
        fits.GroupsHDU(groups).writeto(path("groups.fits"))
        fits.HDUList([fits.PrimaryHDU(), fits.TableHDU.from_columns(
            [fits.Column(name="A", format="I6", array=np.array([42]))])]).writeto(path("one-row.fits"))
        extname = fits.ImageHDU(np.zeros((2, 3), np.int16), name="AXB").header.tostring()
        with open(path("odd-name.fits"), "wb") as f:
            f.write(fits.PrimaryHDU(np.zeros((2, 2), np.int16)).header.tostring().encode("ascii"))
            f.write(b"\0" * 2880 + extname.replace("'AXB     '", "'A\x7fB     '").encode("ascii"))
            f.write(b"\0" * 2880)
        header_only = os.path.join(WCS_DATA, "2wcses.hdr")

        def sizes(name, unit):
            with fits.open(name) as hdul:
                return hdul.fileinfo(unit)["datLoc"], hdul[unit].size, hdul[unit].header
        cuts = {}
        for name, unit, keep in [("heap.fits", 1, 100 + 8 * 3), ("groups.fits", 0, 500)]:
            start, size, header = sizes(path(name), unit)
            self.assertLess(keep, size)
            with open(path(name), "rb") as f:
                data = f.read(start + keep)
            with open(path("cut-" + name), "wb") as f:
                f.write(data)
            cuts[name] = (keep, size, header)
        keep, size, header = cuts["heap.fits"]
        self.assertGreater(header["PCOUNT"], 100)  # the cut is inside the heap
        heap_line = ("[1] binary table, BITPIX 8, %d rows of %d bytes, cut short: %d of its %d "
                     "bytes of data are in the file" % (header["NAXIS2"], header["NAXIS1"], keep, size))
        keep, size, header = cuts["groups.fits"]
        group_line = ("[0] random groups, BITPIX 16, %s, cut short: %d of its %d bytes of data are "
                      "in the file" % (" x ".join(str(header["NAXIS%d" % k]) for k in range(1, 5)),
                                       keep, size))
        one_row = sizes(path("one-row.fits"), 1)[2]
        cases = [  # file, unit, its line, hasData
            (path("cut-heap.fits"), 1, heap_line, False),
            (path("cut-groups.fits"), 0, group_line, False),
            (path("one-row.fits"), 1, "[1] ASCII table, BITPIX 8, 1 row of %d bytes" % one_row["NAXIS1"],
             True),
            (path("odd-name.fits"), 1, "[1] image, BITPIX 16, 3 x 2, EXTNAME 'A?B'", True),
            (header_only, 0, "[0] image, BITPIX -32, 2048 x 4096, a header only: its %d bytes of "
                             "data are not in the file" % sizes(header_only, 0)[1], False),
        ]
        for name, unit, line, has_data in cases:
            with self.subTest(os.path.basename(name)):
                code, out, err = run("info", "--units", name)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out.splitlines()[1 + unit], "  " + line)
                code, out, _ = run("info", "--units", "--json", name)
                self.assertEqual(json.loads(out)["units"][unit]["hasData"], has_data)


class Lines(unittest.TestCase):
    def test_several_files_and_unit_names(self):
        sample = os.path.join(os.path.dirname(HOSTILE), "sample.fits")
        table = os.path.join(ASTROPY_DATA, "table.fits")
        code, out, err = run("info", sample, table, sample)
        self.assertEqual(code, 1)
        self.assertEqual(out.count("%s: 3 pages" % sample), 2)
        self.assertEqual(err.count("quorril-fits: "), 1)
        self.assertIn("It holds no image: only tables", err)
        code, out, err = run("info", sample, table, "--json")
        self.assertEqual(code, 1)
        listed, refused = [json.loads(line) for line in out.splitlines()]
        self.assertEqual((listed["pageCount"], refused["error"]["code"]), (3, -144))
        self.assertEqual([u["kind"] for u in refused["units"]], ["image", "table"])
        code, out, err = run("info", sample + "[1]")
        self.assertEqual((code, out), (1, ""))
        for words in ["no such file", "unit 1 of " + sample, "--page"]:
            self.assertIn(words, err)
        # The command that lists the units, quoted in the message, as the shell reads it.
        listing = re.search(r"--units: '(.*)' lists the units", err)
        self.assertEqual(shlex.split(listing.group(1)) if listing else None,
                         [PROGRAM, "info", "--units", sample], err)
        # A name that CFITSIO would read as its syntax, and a gzip'd file that says it unpacks
        # to 1 GiB: no command, and the message says what to do.
        folder = scratch("names")
        fits.PrimaryHDU(np.arange(6, dtype=np.float32).reshape(2, 3)).writeto(
            os.path.join(folder, "x[1].fits"))
        with open(os.path.join(folder, "x[1].fits"), "rb") as f:
            packed = gzip.compress(f.read())
        with open(os.path.join(folder, "big.fits.gz"), "wb") as f:
            f.write(packed[:-4] + (1 << 30).to_bytes(4, "little"))
        # The trailer's size is not trusted: zlib's check of it finds the lie.
        for name, words in [("x[1].fits", "give it a plain name"),
                            ("big.fits.gz", "and it cannot be unpacked (incorrect length check)")]:
            code, out, err = run("info", name, "--json", cwd=folder)
            self.assertEqual((code, json.loads(out)["error"]["commands"]), (1, []), err)
            self.assertIn(words, err)
        code, _, err = run("info", sample, "--units", "--page", "1")
        self.assertEqual(code, 2)
        self.assertIn("--units", err)

    def test_the_program_is_named_as_the_shell_reads_it(self):
        """Run by a path with a space (a folder "my tools"), every command that a message
        suggests runs this program when pasted, not the program "my" beside that folder."""
        folder = scratch("spaced")
        os.makedirs(os.path.join(folder, "my tools"))
        os.symlink(os.path.realpath(PROGRAM), os.path.join(folder, "my tools", "quorril-fits"))
        with open(os.path.join(folder, "my"), "w") as f:
            f.write("#!/bin/sh\ntouch %s\n" % shlex.quote(os.path.join(folder, "trapped")))
        os.chmod(os.path.join(folder, "my"), 0o755)
        shutil.copy(os.path.join(os.path.dirname(HOSTILE), "sample.fits"), os.path.join(folder, "s.fits"))
        Image.fromarray(np.zeros((3, 4), np.uint8)).save(os.path.join(folder, "picture.png"))
        shutil.copy(os.path.join(folder, "picture.png"), os.path.join(folder, "p.fits"))
        program = "my tools/quorril-fits"
        cases = [  # the program's arguments, the suggestion, what the pasted line says
            (["info", "s.fits[1]"], r"info --units: '(.*)' lists the units", "4 units"),
            (["info", "p.fits"], r"as it stands; '(.*)' writes a grey one", None),
            (["load", "s.fits", "out.jpg"], r"\(see '(.*)'\)\.$", None),
            (["load", "s.fits", "out.png", "--nothing"], r"\(see '(.*)'\)\.$", None),
            (["save", "picture.png", "saved.jpg"], r"\(see '(.*)'\)\.$", None),
        ]
        for args, pattern, listed in cases:
            with self.subTest(args):
                done = subprocess.run([program, *args], cwd=folder, capture_output=True, text=True,
                                      timeout=60)
                found = re.search(pattern, done.stderr, re.M)
                self.assertIsNotNone(found, done.stderr)
                line = found.group(1).replace("PICTURE", "picture.png").replace("OUT.fits", "saved.fits")
                pasted = subprocess.run(line, shell=True, cwd=folder, capture_output=True,
                                        text=True, executable="/bin/sh", timeout=60)
                self.assertFalse(os.path.exists(os.path.join(folder, "trapped")), line)
                if listed:
                    self.assertIn(listed.lower(), (pasted.stdout + pasted.stderr).lower(), line)
                else:
                    self.assertEqual(pasted.returncode, 0, (line, pasted.stderr))

def refused(path, cwd=None):
    """The refusal of 'info --json path': its JSON object and standard error."""
    code, out, err = run("info", path, "--json", cwd=cwd)
    assert code == 1, (path, code, out, err)
    refusal = json.loads(out)
    assert err.startswith("quorril-fits: %s.\n" % refusal["error"]["message"]), err
    return refusal, err


def lzw_literals(data):
    """The .Z format of compress(1), from its definition: the magic, block mode with codes
    of up to 16 bits, then each byte as a 9-bit literal code, least significant bit first.
    No string is reused, which decoders take for up to 255 bytes."""
    out, bits, held = bytearray(b"\x1f\x9d\x90"), 0, 0
    assert len(data) < 256
    for byte in data:
        bits |= byte << held
        held += 9
        while held >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            held -= 8
    return bytes(out + (bytes([bits]) if held else b""))


def sparse_image_extension(path, width, height):
    """An empty primary header, then an 8-bit IMAGE extension of width x height whose data
    are in the file as a hole (the file is sparse)."""
    primary = fits.PrimaryHDU().header
    primary["EXTEND"] = True
    extension = fits.ImageHDU(np.zeros((1, 1), np.uint8)).header
    extension["NAXIS1"], extension["NAXIS2"] = width, height
    with open(path, "wb") as f:
        f.write(primary.tostring().encode("ascii") + extension.tostring().encode("ascii"))
        f.truncate(f.tell() + (width * height + 2879) // 2880 * 2880)


class Sentences(unittest.TestCase):
    """The sentence of a refusal: what the file is, from its first bytes, and why the filter
    refused it, from its units. Small files, each made by an independent writer (Python's
    compressors, zstd, Pillow, astropy) or written here from its format's definition."""

    def setUp(self):
        self.folder = scratch("sentences")
        fits.PrimaryHDU(np.arange(12, dtype=np.int16).reshape(3, 4)).writeto(self.path("small.fits"))
        with open(self.path("small.fits"), "rb") as f:
            self.payload = f.read()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def test_text_and_short_files(self):
        def card(text):
            return text.ljust(80).encode("ascii")
        standard_f = fits.Header([("SIMPLE", False, "not standard"), ("NAXIS", 0)])
        self.assertTrue(standard_f.tostring().startswith("SIMPLE  =                    F / "))
        not_simple = "{p}: not a FITS file (its first card is not SIMPLE = T)"
        says_f = ("{p} is not a FITS file by its own first card: SIMPLE = F says that it does not "
                  "conform to the FITS standard, and the filter reads only files that say they do")
        gzip_cut = ("{p} is a gzip-compressed file, not a FITS file as it stands, and it cannot be "
                    "unpacked (it ends inside its compressed data); unpack it with gunzip "
                    "(Debian's gzip) to see what it holds")
        cases = [  # name, contents, the filter's code, the sentence
            ("notes.fits", b"MMXXIV: notes on the year, not a picture\n" * 3, -9, not_simple),
            ("card.txt", card("A line of text exactly as long as a header card"), -9, not_simple),
            ("one.fits", b"x", -7, "{p} is not a FITS file: it holds 1 byte, less than one "
                                    "80-byte header card, and does not begin with SIMPLE"),
            ("empty.fits", b"", -7, "{p} is not a FITS file: it is empty (0 bytes)"),
            ("simple-f.fits", card("SIMPLE  =                    F"), -9, says_f),
            ("simple-f-comment.fits", standard_f.tostring().encode("ascii"), -9, says_f),
            ("simple-false.fits", (card("SIMPLE  = FALSE") + card("END")).ljust(2880), -9,
             not_simple),
            ("cut.fits.gz", gzip.compress(self.payload)[:3], -7, gzip_cut),
        ]
        for name, contents, code, sentence in cases:
            with self.subTest(name):
                refusal, _ = refused(self.write(name, contents))
                self.assertEqual(refusal["error"]["code"], code)
                self.assertEqual(refusal["error"]["message"], sentence.format(p=self.path(name)))
                self.assertIsNone(refusal["units"])
        # A header cut inside a card, or after whole cards: CFITSIO cannot read it either,
        # and its size says why.
        for size in (40, 160):
            with self.subTest("cut after %d bytes" % size):
                refusal, _ = refused(self.write("cut-card.fits", self.payload[:size]))
                self.assertEqual(refusal["error"]["code"], -7)
                message = refusal["error"]["message"]
                self.assertTrue(message.startswith(
                    "%s: the file is truncated: it ends inside a header or inside the image's "
                    "data; CFITSIO cannot read it either (" % self.path("cut-card.fits")), message)
                self.assertTrue(message.endswith(
                    "), and its %d bytes are no whole number of 2880-byte FITS blocks: it is a "
                    "header kept alone, or a file cut short" % size), message)
        # A gzip'd file whose trailer says 256 MiB: the host unpacks it, and zlib finds that
        # the trailer does not give the size of what came out.
        packed = gzip.compress(self.payload)
        with self.subTest("gzip trailer of 256 MiB"):
            refusal, _ = refused(self.write("at-bound.fits.gz",
                                            packed[:-4] + (256 << 20).to_bytes(4, "little")))
            self.assertEqual(refusal["error"]["message"],
                             "%s is a gzip-compressed file, not a FITS file as it stands, and it "
                             "cannot be unpacked (incorrect length check); unpack it with gunzip "
                             "(Debian's gzip) to see what it holds" % self.path("at-bound.fits.gz"))

    def test_compressed_files_name_the_program_that_unpacks_them(self):
        """The program named unpacks the file, and the Debian package named holds it."""
        zipped = self.path("zipped")
        with zipfile.ZipFile(zipped, "w") as z:
            z.writestr("small.fits", self.payload)
        with open(zipped, "rb") as f:
            zipped = f.read()
        zstd = subprocess.run(["zstd", "-q", "-c"], input=self.payload, capture_output=True,
                              check=True).stdout
        head = self.payload[:200]
        cases = [  # name, contents, what it is, what it unpacks to
            ("lzw.fits.Z", lzw_literals(head), "a compressed (.Z) file", head),
            ("b.fits.bz2", bz2.compress(self.payload), "a bzip2-compressed file", self.payload),
            ("x.fits.xz", lzma.compress(self.payload), "an xz-compressed file", self.payload),
            ("z.fits.zst", zstd, "a zstd-compressed file", self.payload),
            ("a.fits.zip", zipped, "a zip archive", self.payload),
        ]
        for name, contents, kind, unpacked in cases:
            with self.subTest(name):
                path = self.write(name, contents)
                refusal, _ = refused(path)
                self.assertEqual(refusal["error"]["code"], -9)
                found = re.fullmatch(r"(.*) is (.*), not a FITS file as it stands; unpack it "
                                     r"with (\S+) \(Debian's (\S+)\) to see what it holds",
                                     refusal["error"]["message"])
                self.assertIsNotNone(found, refusal["error"]["message"])
                self.assertEqual(found.group(1, 2), (path, kind))
                program, package = found.group(3, 4)
                command = [program, "-p", path] if program == "unzip" else [program, "-c"]
                with open(path, "rb") as f:
                    done = subprocess.run(command, stdin=f, capture_output=True)
                self.assertEqual((done.returncode, done.stdout), (0, unpacked), done.stderr)
                owners = subprocess.run(["dpkg", "-S", "*/bin/" + program], capture_output=True,
                                        text=True).stdout
                self.assertIn(package, [line.split(":")[0] for line in owners.splitlines()])

    def test_pictures_say_whether_the_host_saves_them(self):
        grey = np.random.default_rng(4).integers(0, 200, size=(24, 32), dtype=np.uint8)
        Image.fromarray(grey).save(self.path("png.fits"), format="PNG")
        Image.fromarray(grey).save(self.path("tiff-ii.fits"), format="TIFF")
        Image.frombytes("I;16B", (32, 24), (grey.astype(">u2") * 300).tobytes()).save(
            self.path("tiff-mm.fits"), format="TIFF")
        Image.fromarray(grey).save(self.path("jpeg.fits"), format="JPEG")
        with open(self.path("tiff-mm.fits"), "rb") as f:
            self.assertEqual(f.read(4), b"MM\0*")  # big-endian, from a big-endian picture
        # The command that saves it, quoted in the message, as the shell reads it.
        saved = ("{p} is {kind}, not a FITS file as it stands; 'COMMAND' writes "
                 "a grey one as a FITS file (PICTURE named .png, .tif or .pgm)")
        cases = [  # file, what it is, the name it is saved by, or None
            ("png.fits", "a PNG picture", "picture.png"),
            ("tiff-ii.fits", "a TIFF picture", "picture.tif"),
            ("tiff-mm.fits", "a TIFF picture", "picture.tif"),
            ("jpeg.fits", "a JPEG picture", None),
        ]
        for name, kind, picture in cases:
            with self.subTest(name):
                refusal, _ = refused(self.path(name))
                words = saved if picture else "{p} is {kind}, not a FITS file as it stands"
                message = refusal["error"]["message"]
                pointed = re.search(r"; '(.*)' writes a grey one", message)
                if picture:
                    self.assertEqual(shlex.split(pointed.group(1)) if pointed else None,
                                     [PROGRAM, "save", "PICTURE", "OUT.fits"], message)
                    message = message.replace(pointed.group(1), "COMMAND")
                self.assertEqual(message, words.format(p=self.path(name), kind=kind))
                if picture:
                    # The advice, followed.
                    shutil.copy(self.path(name), self.path(picture))
                    code, _, err = run("save", picture, "saved.fits", cwd=self.folder)
                    self.assertEqual(code, 0, err)

    def test_why_the_filter_refused_it_from_its_units(self):
        ramp = np.arange(20, dtype=np.float32).reshape(4, 5)
        groups16 = fits.GroupData(np.zeros((3, 1, 2, 2), np.int16), parnames=["UU"],
                                  pardata=[np.zeros(3, np.int16)], bitpix=16)
        groups32 = fits.GroupData(np.zeros((3, 1, 2, 2), np.float32), parnames=["UU"],
                                  pardata=[np.zeros(3, np.float32)], bitpix=-32)
        table = fits.BinTableHDU.from_columns([fits.Column(name="A", format="J", array=np.arange(5))])
        fits.HDUList([fits.PrimaryHDU(np.zeros((0, 3, 4), np.int16)), fits.ImageHDU(ramp.astype(np.int16))]
                     ).writeto(self.path("naxis3-0.fits"))
        fits.HDUList([fits.PrimaryHDU(np.ones((3, 3), np.int16)), fits.CompImageHDU(ramp),
                      fits.ImageHDU(ramp)]).writeto(self.path("beside-compressed.fits"))
        fits.PrimaryHDU(ramp.astype(np.float64)).writeto(self.path("double.fits"))
        fits.PrimaryHDU(ramp.astype(np.int64) * 2**40).writeto(self.path("long.fits"))
        fits.GroupsHDU(groups16).writeto(self.path("groups16.fits"))
        fits.HDUList([fits.GroupsHDU(groups32), table]).writeto(self.path("groups-table.fits"))
        fits.HDUList([fits.PrimaryHDU(), table]).writeto(self.path("table-then-header.fits"))
        with open(self.path("table-then-header.fits"), "ab") as f:
            f.write(fits.ImageHDU(ramp).header.tostring().encode("ascii"))
        fits.PrimaryHDU(np.stack([ramp, ramp])).writeto(self.path("float-cube.fits"))
        fits.PrimaryHDU(ramp).writeto(self.path("float-then-junk.fits"))
        with open(self.path("float-then-junk.fits"), "ab") as f:
            f.write(b"not a header " * 221 + b"end")  # a block that is no header
        huge = fits.PrimaryHDU(np.zeros((1, 1, 1), np.int16)).header
        huge["NAXIS1"], huge["NAXIS2"] = 50000, 50000
        self.write("flat-huge.fits", huge.tostring().encode("ascii"))
        with fits.open(self.path("naxis3-0.fits")) as hdul:
            self.assertEqual(hdul[0].header["NAXIS3"], 0)
        with fits.open(self.path("groups16.fits")) as hdul:
            group_axes = " x ".join(str(hdul[0].header["NAXIS%d" % k])
                                    for k in range(1, hdul[0].header["NAXIS"] + 1))
        cases = [  # file, the filter's code, words of the first sentence, of the last
            ("naxis3-0.fits", -144, "its primary header holds no image (NAXIS3 = 0), and", None),
            ("beside-compressed.fits", -27,
             "unit 2, an IMAGE extension, has 32-bit floating-point samples (BITPIX = -32), and "
             "the filter refuses the whole file for one such image, page 1 included", None),
            ("double.fits", -27,
             "page 1, the primary image, has 64-bit floating-point samples (BITPIX = -64);", None),
            ("long.fits", -27, "page 1, the primary image, has 64-bit integer samples (BITPIX = 64);",
             None),
            ("flat-huge.fits", -11,
             "the primary image's axis lengths (50000 x 50000 x 1) give sizes beyond the 2 GiB",
             "It is a header only: the data that it declares are not in the file"),
            ("groups16.fits", -11,
             "its primary header holds random groups (GROUPS = T), not an image, and the filter "
             "takes their axes (%s) for a cube's" % group_axes, "It holds no image: only random groups"),
            ("groups-table.fits", -27, "random groups (GROUPS = T) of 32-bit floating-point samples",
             "It holds no image: only random groups and tables"),
            ("table-then-header.fits", -144, "its primary header holds no image (NAXIS = 0)",
             "It holds no image that the filter could read after a conversion: the data of unit 2 "
             "are not in the file"),
            ("float-cube.fits", -27, "page 1, the primary image, has 32-bit floating-point",
             "; of a cube, the copy holds its first plane;"),
            ("float-then-junk.fits", -27, "page 1, the primary image, has 32-bit floating-point",
             " (CFITSIO cannot read unit 1: "),
        ]
        for name, code, first, last in cases:
            with self.subTest(name):
                refusal, _ = refused(self.path(name))
                self.assertEqual(refusal["error"]["code"], code)
                message = refusal["error"]["message"]
                self.assertIn(first, message.split(". ")[0])
                if last:
                    self.assertIn(last, message.split(". ", 1)[1])

    def test_images_too_large_even_as_a_copy_get_no_command(self):
        """The filter takes a page whose rows, in whole 32-bit words, and the end of its data
        fit 2^31 - 1 bytes, and whose row of 8 x width bits fits 32 bits. The copy of unit 1
        may have a header a block longer than the unit's: its data, 4 x height bytes at
        width 4, end within 2^31 - 1 up to a height of (2^31 - 1 - 5760) / 4. At width 3 the
        rows take 3 bytes, 4 in whole words: one row taller still fits both. Sparse files."""
        tallest = (2**31 - 1 - 5760) // 4
        cases = [  # name, width, height, whether a command is printed
            ("tall.fits", 4, tallest, True),
            ("taller.fits", 4, tallest + 1, False),
            ("narrower.fits", 3, tallest + 1, True),
            ("wide.fits", 2**28 + 1, 1, False),
        ]
        for name, width, height, copied in cases:
            with self.subTest(name):
                path = self.path(name)
                self.addCleanup(os.remove, path)
                sparse_image_extension(path, width, height)
                refusal, err = refused(path)
                self.assertEqual(refusal["error"]["code"], -144)
                self.assertEqual(len(refusal["error"]["commands"]), int(copied))
                line = err.splitlines()[2]
                self.assertTrue(line.startswith("  [1] image, BITPIX 8, %d x %d" % (width, height)), line)
                if not copied:
                    self.assertTrue(line.endswith(": too large for the filter, even as a copy"), line)
                    self.assertTrue(refusal["error"]["message"].endswith(
                        "It holds no image that the filter could read after a conversion: unit 1 "
                        "is too large for the filter even as a copy"), refusal["error"]["message"])


class Names(unittest.TestCase):
    """The commands that a refusal prints, pasted into a shell as they are: the names of the
    files they make, the quoting of the names they are given, and the names the host takes
    for CFITSIO's own. Files by astropy, gzip'd by Python's gzip."""

    def setUp(self):
        self.folder = scratch("names")

    def path(self, name):
        return os.path.join(self.folder, name)

    def paste(self, line):
        return subprocess.run(line, shell=True, cwd=self.folder, capture_output=True, text=True,
                              executable="/bin/sh", timeout=60)

    def test_commands_make_the_files_they_name(self):
        sample = os.path.join(os.path.dirname(HOSTILE), "sample.fits")
        with open(sample, "rb") as f:
            packed = gzip.compress(f.read())
        images = [i for i, data in sorted(read_images(sample).items()) if data.ndim == 2]
        floats = np.arange(6, dtype=np.float32).reshape(2, 3)
        for name in ["-odd.fits", "dangling.fits", "it's mine.fits", "a$b.fits"]:
            fits.PrimaryHDU(floats).writeto(self.path(name))
        for name in ["packed.fits", "UPPER.FITS.GZ"]:
            with open(self.path(name), "wb") as f:
                f.write(packed)
        os.symlink("nowhere.fits", self.path("dangling-0.fits"))
        cases = [  # the name given, the files its commands make, in unit order
            ("packed.fits", ["packed-%d.fits" % i for i in images]),  # gzip'd, no .gz
            ("UPPER.FITS.GZ", ["UPPER-%d.fits" % i for i in images]),
            ("./-odd.fits", ["unit-odd-0.fits"]),  # not an option of the next command
            ("dangling.fits", ["dangling-0_2.fits"]),  # a link is a name taken, even to nowhere
            ("it's mine.fits", ["it_s_mine-0.fits"]),
            ("a$b.fits", ["a_b-0.fits"]),
        ]
        for name, made in cases:
            with self.subTest(name):
                refusal, _ = refused(name, cwd=self.folder)
                commands = refusal["error"]["commands"]
                self.assertEqual(len(commands), len(made), commands)
                for command, output in zip(commands, made):
                    for attempt in (1, 2):  # the second time, nothing is done
                        before = set(os.listdir(self.folder))
                        done = self.paste(command)
                        self.assertEqual(done.returncode, 0, (command, done.stderr))
                        self.assertEqual(set(os.listdir(self.folder)) - before,
                                         {output} if attempt == 1 else set(), command)
                    # What was made is a page, named by the name as it is.
                    done = self.paste("%s info %s" % (shlex.quote(PROGRAM), output))
                    self.assertEqual(done.returncode, 0, (output, done.stderr))
        self.assertFalse(os.path.lexists(self.path("nowhere.fits")))

    # Names that CFITSIO reads as its own syntax: the name, how the printed command names it
    # (None: no command), and words of the sentence that says why there is none.
    FORMS = [
        ("ftp:x.fits", "./ftp:x.fits", None),  # a connection, as given
        ("http:x.fits", "./http:x.fits", None),
        ("https:x.fits", "./https:x.fits", None),
        ("mem:x.fits", "./mem:x.fits", None),
        ("shmem:x.fits", "./shmem:x.fits", None),
        ("file:x.fits", "./file:x.fits", None),
        ("root:x.fits", "./root:x.fits", None),
        ("any-word.1:x.fits", "./any-word.1:x.fits", None),
        ("stdin", "./stdin", None),  # standard input, as given
        ("stdin.fits", "./stdin.fits", None),
        ("STDIN.fits", "./STDIN.fits", None),
        ("stdout", "./stdout", None),
        ("-", "./-", None),
        (" lead space.fits", "./ lead space.fits", None),
        ("~home.fits", "./~home.fits", None),
        ("!bang.fits", "./!bang.fits", None),
        ("$a.fits", "./$a.fits", None),
        ("copy(1).fits", "copy(1).fits", None),
        ("x+1.fits", "x+1.fits", None),
        ("x.IMH", "x.IMH", None),
        ("tab\tend.fits\t", "tab\tend.fits\t", None),
        ("n" * 250 + ".fits", "n" * 250 + ".fits", None),  # its output's name is cut short
        ("x.fits+0", None, "+N at the end of a file name"),
        ("c+1", None, "+N at the end of a file name"),
        ("x.fits+", None, "+N at the end of a file name"),
        ("trailing space.fits ", None, "drops the spaces at the end"),
        ("x.imh", None, "ends in .imh as an IRAF image"),
        ("x[1].fits", None, "[ in a file name"),
        ("a(b.fits", None, "( in a file name as the start of a template"),
        ("x.fits(a)", None, "( in a file name as the start of a template"),
        ("url:/" + "/x.fits", None, ":// in a file name as a URL"),
        ("/".join(["d" * 200] * 5) + "/" + "e" * 14 + ".fits", "/".join(["d" * 200] * 5) + "/" +
         "e" * 14 + ".fits", None),  # 1024 bytes
        ("/".join(["d" * 200] * 5) + "/" + "e" * 15 + ".fits", None,
         "file names of at most 1024 bytes"),
    ]

    def in_sandbox(self, command, stdin):
        """command by /bin/sh in the scratch folder, with no network (a namespace of its
        own, with no route), standard input a pipe that holds a FITS file of other values
        (or closed, for None)."""
        unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
        line = command if stdin is not None else command + " 0<&-"
        return subprocess.run(unshare + ["/bin/sh", "-c", line], cwd=self.folder, input=stdin,
                              capture_output=True, timeout=60)

    def test_names_that_cfitsio_reads_as_its_syntax(self):
        """Each form gets a command that CFITSIO reads as the plain file, run for real with
        no network and with standard input a pipe of other data, then closed; or no command
        and the sentence why."""
        values = np.arange(12, dtype=np.float32).reshape(3, 4) / 8
        decoy = io.BytesIO()
        fits.PrimaryHDU(np.full((3, 4), 99, np.float32)).writeto(decoy)
        for name, printed, why in self.FORMS:
            with self.subTest(repr(name)):
                shutil.rmtree(self.folder)
                os.makedirs(os.path.join(self.folder, os.path.dirname(name) or "."))
                fits.PrimaryHDU(values).writeto(self.path(name))
                refusal, _ = refused(name, cwd=self.folder)
                commands = refusal["error"]["commands"]
                if printed is None:
                    self.assertEqual(commands, [])
                    self.assertIn(why, refusal["error"]["message"])
                    self.assertIn("give it a plain name", refusal["error"]["message"])
                    continue
                [command] = commands
                words = shlex.split(command)
                self.assertEqual(words[:2], ["test", "-e"], command)
                self.assertEqual(words[4], "imcopy")
                self.assertTrue(words[5].startswith(printed + "[0][pixj "), (printed, words[5]))
                output = words[6]
                self.assertLessEqual(len(output.encode()), 255)
                for stdin in (decoy.getvalue(), None):
                    if os.path.exists(self.path(output)):
                        os.remove(self.path(output))
                    done = self.in_sandbox(command, stdin)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with fits.open(self.path(output), do_not_scale_image_data=True) as hdul:
                        stored = hdul[0].data.astype(np.float64)
                    # The values of the file, scaled as the command says: none of the decoy's.
                    scale = re.search(r"\(X - ([0-9.e+-]+)\) \* ([0-9.e+-]+) - 2000000000", command)
                    back = float(scale.group(1)) + (stored + 2e9) / float(scale.group(2))
                    np.testing.assert_allclose(back, values, rtol=0, atol=1e-6)

    def test_files_without_an_image_need_no_command(self):
        # With no image to copy out, there is no command to miss: what it holds is said.
        fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns(
            [fits.Column(name="A", format="J", array=np.arange(3))])]).writeto(self.path("x[1]table.fits"))
        refusal, _ = refused("x[1]table.fits", cwd=self.folder)
        self.assertEqual(refusal["error"]["commands"], [])
        self.assertTrue(refusal["error"]["message"].endswith(". It holds no image: only tables"),
                        refusal["error"]["message"])

    def test_a_unit_named_as_cfitsio_names_it(self):
        """FILE[1] is no file; the two commands the message gives work when pasted, the
        name quoted. A file that has such a name is read, and [SCI] is no unit number."""
        sample = os.path.join(os.path.dirname(HOSTILE), "sample.fits")
        os.makedirs(self.path("~"))  # a folder named ~, which a shell reads as home unquoted
        for name in ["it's.fits", "a$b.fits", "~/t.fits", "dup.fits", "dup.fits[1]", "sci.fits"]:
            shutil.copy(sample, self.path(name))
        for name in ["it's.fits", "a$b.fits", "~/t.fits"]:
            with self.subTest(name):
                code, out, err = run("info", name + "[1]", cwd=self.folder)
                self.assertEqual((code, out), (1, ""))
                found = re.search(r"use --page or info --units: '(.*)' lists the units, '(.*)' "
                                  r"page N\.$", err.strip())
                self.assertIsNotNone(found, err)
                for command, listed in [(found.group(1), "4 units"),
                                        (found.group(2).replace(" N", " 2"), "page 2 of 3")]:
                    done = self.paste(command)
                    self.assertEqual(done.returncode, 0, (command, done.stderr))
                    self.assertIn(name + ": " + listed, done.stdout)
        code, out, err = run("info", "dup.fits[1]", cwd=self.folder)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.startswith("dup.fits[1]: 3 pages\n"), out)
        for name in ["sci.fits[SCI]", "sci.fits[]"]:
            code, out, err = run("info", name, cwd=self.folder)
            self.assertEqual((code, err), (1, "quorril-fits: %s cannot be read: there is no such "
                                              "file.\n" % name))

    def test_json_is_utf8_whatever_a_name_holds(self):
        """A name of bytes that are no UTF-8: every JSON line decodes as strict UTF-8, each
        such byte given as U+FFFD, and fileBytes gives the name's own bytes."""
        sample = os.path.join(os.path.dirname(HOSTILE), "sample.fits")
        folder = os.fsencode(self.folder)
        for raw in [b"latin-\xe9.fits", b"cut-\xe2\x82.fits", b"surrogate-\xed\xa0\x80.fits"]:
            for contents, args in [("sample", ["info"]), ("sample", ["info", "--units"]),
                                   ("text", ["info"])]:
                with self.subTest(name=raw, contents=contents, args=args):
                    path = os.path.join(folder, raw)
                    if contents == "sample":
                        shutil.copy(sample, path)
                    else:
                        with open(path, "w") as f:
                            f.write("not FITS\n" * 20)
                    done = subprocess.run([os.fsencode(PROGRAM), *[a.encode() for a in args], raw,
                                           b"--json"], cwd=folder, capture_output=True, timeout=60)
                    listing = json.loads(done.stdout.decode("utf-8"))  # strict
                    self.assertEqual(bytes(listing["fileBytes"]), raw)
                    self.assertEqual(listing["file"], raw.decode("utf-8", "replace"))
                    self.assertEqual(done.returncode, 0 if contents == "sample" else 1)
        # A name that is UTF-8 has no fileBytes.
        shutil.copy(sample, self.path("été.fits"))
        code, out, _ = run("info", "été.fits", "--json", cwd=self.folder)
        self.assertEqual((code, json.loads(out)["file"]), (0, "été.fits"))
        self.assertNotIn("fileBytes", json.loads(out))

    def test_names_in_json_are_escaped(self):
        sample = os.path.join(os.path.dirname(HOSTILE), "sample.fits")
        for name in ['back\\slash.fits', 'double"quote.fits', "unit\x1fseparator.fits",
                     "tab\there.fits"]:
            with self.subTest(repr(name)):
                shutil.copy(sample, self.path(name))
                code, out, err = run("info", name, "--json", cwd=self.folder)
                self.assertEqual(code, 0, err)
                self.assertEqual(json.loads(out)["file"], name)  # strict: no raw control bytes
                with open(self.path("text-" + name), "w") as f:
                    f.write("not FITS\n" * 20)
                refusal, _ = refused("text-" + name, cwd=self.folder)
                self.assertEqual(refusal["file"], "text-" + name)



def gnu_time(args, cwd=None, settings=()):
    """The exit code, standard error, seconds and peak memory (KiB, of the program and every
    process it waited for) of the program run by GNU time, with the environment's settings
    (for the 32-bit program only: GNU time and env are 64-bit)."""
    report = os.path.join(WORKDIR, "time.txt")
    done = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%e %M", "env", *settings,
                           PROGRAM, *args], capture_output=True, text=True, errors="replace",
                          cwd=cwd, timeout=120)
    with open(report) as f:
        seconds, peak = f.read().split()[-2:]
    return done.returncode, done.stderr, float(seconds), int(peak)


def gzip_bomb(path, total, trailer=None):
    """A gzip stream of total bytes, a FITS header then zeros, written a piece at a time:
    each piece of 1 MiB of zeros deflated once after a full flush, which makes it the same
    bytes every time. The trailer holds the true CRC and total modulo 2^32, or trailer."""
    header = fits.PrimaryHDU(np.zeros((1, 1), np.float32)).header
    header["NAXIS1"] = (total - 2880) // 4
    header = header.tostring().encode("ascii")
    piece = bytes(1 << 20)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    crc = zlib.crc32(header)
    with open(path, "wb") as f:
        f.write(b"\x1f\x8b\x08\0\0\0\0\0\x02\xff")
        f.write(deflate.compress(header) + deflate.flush(zlib.Z_FULL_FLUSH))
        packed = deflate.compress(piece) + deflate.flush(zlib.Z_FULL_FLUSH)
        left = total - len(header)
        while left >= len(piece):
            f.write(packed)
            crc = zlib.crc32(piece, crc)
            left -= len(piece)
        f.write(deflate.compress(bytes(left)) + deflate.flush())
        crc = zlib.crc32(bytes(left), crc)
        f.write(struct.pack("<II", crc, (total if trailer is None else trailer) & 0xFFFFFFFF))


class CfitsioProcess(unittest.TestCase):
    """CFITSIO only in a process of its own: a crash, a hang, a runaway allocation or no
    process at all cost the listing, never the refusal or a batch; gzip bombs and huge tiles
    are stopped within bounds of time and memory (GNU time)."""

    def setUp(self):
        self.folder = scratch("cfitsio")
        self.ramp = np.linspace(-1, 1, 40 * 30, dtype=np.float32).reshape(30, 40)

    def path(self, name):
        return os.path.join(self.folder, name)

    def tiled(self, name, key=None, value=None):
        """A tile-compressed float image in tiles of 40 x 10, with one ZTILE card changed."""
        fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(self.ramp, tile_size=(40, 10))]).writeto(
            self.path(name))
        if key:
            with open(self.path(name), "r+b") as f:
                data = f.read()
                at = data.index(key.ljust(8).encode() + b"= ")
                f.seek(at)
                f.write(("%-8s= %20s" % (key, value)).ljust(80).encode("ascii"))
        return self.path(name)

    def within(self, seconds, most_seconds, peak, most_kib):
        # Under the sanitizers, time and peak memory say nothing of the program.
        if not SANITIZED:
            self.assertLess(seconds, most_seconds)
            self.assertLess(peak, most_kib)

    def lost(self, message, words="its units could not be listed: CFITSIO "):
        self.assertIn(words, message)
        return message.split(words, 1)[1]

    def test_a_crash_in_cfitsio_costs_the_listing_only(self):
        cases = [("ztile2-0.fits", "ZTILE2", "0"), ("ztile1-0.fits", "ZTILE1", "0"),
                 ("ztile2-f.fits", "ZTILE2", "F"), ("ztile2-minus0.fits", "ZTILE2", "-0.0")]
        good = []
        for k in (1, 2):
            good.append(self.path("good%d.fits" % k))
            fits.PrimaryHDU((np.arange(12, dtype=np.int16) * k).reshape(3, 4)).writeto(good[-1])
        for name, key, value in cases:
            with self.subTest(name):
                path = self.tiled(name, key, value)
                # CFITSIO itself dies on it, by a signal.
                done = subprocess.run(["imcopy", path + "[1]", self.path("copy.fits")],
                                      capture_output=True, timeout=60)
                self.assertLess(done.returncode, 0)
                refusal, err = refused(path)
                self.assertEqual((refusal["units"], refusal["error"]["commands"]), (None, []))
                message = refusal["error"]["message"]
                self.assertTrue(message.startswith(path + ": its primary header holds no image"),
                                message)
                self.assertRegex(self.lost(message), r"^ended (by signal \d+ \(|with exit code)")
                code, out, err = run("info", "--units", path)
                self.assertEqual((code, out), (1, ""))
                self.assertRegex(self.lost(err), r"^ended (by signal \d+ \(|with exit code)")
                # A batch goes on with the other files and says how it went.
                pictures = scratch("cfitsio-batch")
                code, out, err = run("load", good[0], path, good[1], "--out-dir", pictures)
                self.assertEqual(code, 1, err)
                self.assertEqual(sorted(os.listdir(pictures)), ["good1-page1.png", "good2-page1.png"])
                for k, made in enumerate(sorted(os.listdir(pictures))):
                    with fits.open(good[k]) as hdul:
                        expected = np.flipud(hdul[0].data.astype(np.int64) + 32768)
                    self.assertTrue(np.array_equal(
                        np.array(Image.open(os.path.join(pictures, made))), expected))
                self.assertIn("2 pictures written into %s; 1 of 3 files failed" % pictures, out)
                self.assertIn(path + ": its primary header holds no image", err)

    def test_cfitsio_gets_no_more_time_than_its_limit(self):
        if SANITIZED:
            self.skipTest("the fault shim does not load beside the sanitizers")
        path = self.tiled("slow.fits")
        settings = ["LD_PRELOAD=" + SHIM, "SHIM_CFITSIO_STALL=1"]
        code, err, seconds, _ = gnu_time(["info", path], settings=settings)
        self.assertEqual(code, 1, err)
        self.assertEqual(self.lost(err), "ran past its time limit of 6 s.\n")
        self.assertTrue(err.startswith("quorril-fits: " + path + ": its primary header holds no image"))
        self.assertLess(seconds, 15)

    def test_cfitsio_gets_no_more_memory_than_its_limit(self):
        """CFITSIO's process asks for 1.5 GiB, 64 MiB at a time (the shim): a 32-bit process
        gets it, unless its address space is bounded."""
        if SANITIZED:
            self.skipTest("the fault shim does not load beside the sanitizers")
        path = self.tiled("greedy.fits")
        settings = ["LD_PRELOAD=" + SHIM, "SHIM_CFITSIO_GREEDY=%d" % (3 << 29)]
        code, err, _, peak = gnu_time(["info", path], settings=settings)
        self.assertEqual(code, 1, err)
        self.assertEqual(self.lost(err), "ended by signal 6 (Aborted).\n")
        self.assertLess(peak, 1 << 20)

    def test_with_no_process_to_start_the_refusal_stands(self):
        """Run with a limit of one process for its user (prlimit): CFITSIO cannot be given
        a process of its own, and the refusal says so after its sentence."""
        folder = tempfile.mkdtemp(prefix="quorril-nproc-")
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o755)
        path = os.path.join(folder, "float.fits")
        fits.PrimaryHDU(self.ramp).writeto(path)
        os.chmod(path, 0o644)
        command = ["prlimit", "--nproc=1", PROGRAM, "info", path]
        if os.geteuid() == 0:
            # A user of its own, whose only process is this one, runs the stage's copy of
            # the program.
            command[2] = other_user.Stage(WORKDIR, "no-process").program(PROGRAM)
            command = other_user.as_user(command, uid=other_user.idle_uid())
        # The leak check's own thread would find no process left either.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        done = subprocess.run(command, capture_output=True, text=True, timeout=60, cwd=folder,
                              env=env)
        self.assertEqual(done.returncode, 1, done.stderr)
        # Without the units, the sentence is the code's own.
        self.assertEqual(done.stderr, "quorril-fits: %s: an image of the file has a BITPIX other "
                         "than 8, 16 or 32 (floating-point and 64-bit samples are not supported); "
                         "its units could not be listed: CFITSIO could not be started: Resource "
                         "temporarily unavailable.\n" % path)

    def test_gzip_is_unpacked_under_a_counted_limit(self):
        """A 1 GiB stream from 1 MB, an honest one of 4 GiB + 5760 bytes whose trailer says
        5760, and one whose trailer lies: each stopped at 256 MiB, within a second or so and
        a few MiB, by info, info --units and load alike."""
        gzip_bomb(self.path("check.fits.gz"), 3 * (1 << 20) + 12345)
        with gzip.open(self.path("check.fits.gz")) as f:  # the construction, by Python's gzip
            unpacked = f.read()
        self.assertEqual(len(unpacked), 3 * (1 << 20) + 12345)
        self.assertTrue(unpacked.startswith(b"SIMPLE  =") and not any(unpacked[2880:]))
        cases = [("1g.fits.gz", 1 << 30, None), ("honest-4g.fits.gz", (1 << 32) + 5760, None),
                 ("lying.fits.gz", 1 << 30, 5760)]
        words = "unpacks to more than 268435456 bytes (256 MiB), more than the host unpacks"
        for name, total, trailer in cases:
            path = self.path(name)
            gzip_bomb(path, total, trailer)
            with open(path, "rb") as f:
                f.seek(-4, os.SEEK_END)
                self.assertEqual(struct.unpack("<I", f.read())[0], (trailer or total) % (1 << 32))
            self.assertLess(os.path.getsize(path), 5 << 20)
            for args in (["info", path], ["info", "--units", path],
                         ["load", path, self.path("out.png")]):
                with self.subTest(name=name, command=args[0:2]):
                    code, err, seconds, peak = gnu_time(args)
                    self.assertEqual(code, 1, err)
                    self.assertIn(words, err)
                    self.assertNotIn("imcopy", err)
                    self.within(seconds, 5, peak, 64 << 10)
            os.remove(path)

    def test_ranges_are_read_once_a_row_of_tiles(self):
        """The 8000 x 8000 float of one tile is refused with a sentence, within 5 s and
        256 MB; one of 300 x 200 tiles (not dividing it) gets the range astropy reads."""
        rng = np.random.default_rng(8)
        big = np.zeros((8000, 8000), np.float32)
        big[::97, ::89] = 3.5
        fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(big, tile_size=(8000, 8000))]).writeto(
            self.path("one-tile.fits"))
        code, err, seconds, peak = gnu_time(["info", self.path("one-tile.fits")])
        self.assertEqual(code, 1, err)
        self.assertIn("[1] tile-compressed image, BITPIX -32, 8000 x 8000, EXTNAME "
                      "'COMPRESSED_IMAGE': its range cannot be read to scale it (its tiles of "
                      "8000 x 8000 values are more than the 4194304 values that the host "
                      "decompresses at a time)", err)
        self.assertNotIn("imcopy", err)
        self.within(seconds, 5, peak, 256 << 10)
        values = rng.normal(0, 1, (1500, 2000)).astype(np.float32)
        # The extremes in the last, partial, row and column of tiles.
        values[1499, 1999], values[1450, 10] = 9, -9
        fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(values, tile_size=(300, 200),
                                                           quantize_level=-0.01)]).writeto(
            self.path("tiles.fits"))
        with fits.open(self.path("tiles.fits")) as hdul:
            stored = hdul[1].data.astype(np.float64)
        code, err, seconds, peak = gnu_time(["info", self.path("tiles.fits")])
        self.assertEqual(code, 1, err)
        found = re.search(r"values (\S+) to (\S+), stored as", err)
        self.assertIsNotNone(found, err)
        np.testing.assert_allclose([float(found.group(1)), float(found.group(2))],
                                   [stored.min(), stored.max()], rtol=1e-6)
        self.within(seconds, 5, peak, 256 << 10)

def main():
    global PROGRAM, HOSTILE, WORKDIR, SHIM, SANITIZED
    group, PROGRAM, HOSTILE, WORKDIR, SHIM = sys.argv[1:6]
    SHIM = preloadable(SHIM)
    SANITIZED = "--sanitized" in sys.argv[6:]
    host_run.run_group(WORKDIR, {"refusals": Refusals, "units": Units, "lines": Lines,
                                 "sentences": Sentences, "names": Names,
                                 "cfitsio": CfitsioProcess}, group)


if __name__ == "__main__":
    main()
