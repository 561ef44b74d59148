"""End-to-end runs of the built quorril-fits program.

    host_tests.py GROUP PROGRAM SAMPLE WORKDIR

GROUP is info, load or save. Expected pages and samples come from astropy reading the
same FITS files; pictures are read back with Pillow, FITS files written by the program
with astropy. Run with Debian's python3 (python3-astropy, python3-numpy, python3-pil).
"""
import errno
import gzip
import json
import os
import shutil
import subprocess
import sys
import unittest
import warnings

import numpy as np
from astropy.io import fits
from PIL import Image

PROGRAM = SAMPLE = WORKDIR = None


def run(*args, as_nobody=False, merged=False):
    """The program's exit code, standard output and standard error (with merged, both
    streams in one, in the order written, as standard output). as_nobody: run as the
    unprivileged user 65534 (setpriv, else runuser), as a user who is not root runs it."""
    command = [PROGRAM, *args]
    if as_nobody:
        command = (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
                   if shutil.which("setpriv") else ["runuser", "-u", "nobody", "--", *command])
    done = subprocess.run(command, stdout=subprocess.PIPE, text=True, timeout=60,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE)
    return done.returncode, done.stdout, done.stderr


def nobody_can_run():
    """Whether this root can run the program as the user 65534, with its build folder
    readable; the reason when it cannot."""
    if not (shutil.which("setpriv") or shutil.which("runuser")):
        return "neither setpriv nor runuser is installed"
    code, out, err = run("--version", as_nobody=True)
    return None if code == 0 else "the user 65534 cannot run %s: %s" % (PROGRAM, err)


def work(name):
    return os.path.join(WORKDIR, name)


def image_pages(path):
    """The pages the filter should find, as astropy reads the file: the primary image and
    every 2-D IMAGE extension, with their data."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with fits.open(path) as hdul:
            return [hdu.data.copy() for hdu in hdul
                    if isinstance(hdu, (fits.PrimaryHDU, fits.ImageHDU)) and hdu.data is not None
                    and hdu.data.ndim == 2]


def picture(path):
    return np.array(Image.open(path)).astype(np.int64)


def stored_values(data):
    """astropy gives 16-bit BZERO = 32768 data as unsigned values; the host shows 16-bit
    samples by that convention, so astropy's unsigned values are what the host writes."""
    return data.astype(np.int64)


def files_in(folder):
    return sorted(os.listdir(folder))


class Info(unittest.TestCase):
    def test_sample_lists_every_image_page(self):
        pages = image_pages(SAMPLE)
        self.assertEqual(len(pages), 3)  # the binary table is no page
        code, out, err = run("info", SAMPLE)
        self.assertEqual((code, err), (0, ""))
        rows = [line.split() for line in out.splitlines()[2:]]
        self.assertEqual([[int(v) for v in r[:4]] for r in rows],
                         [[n + 1, d.shape[1], d.shape[0], d.dtype.itemsize * 8]
                          for n, d in enumerate(pages)])
        code, out, err = run("info", SAMPLE, "--json")
        self.assertEqual(code, 0)
        listed = json.loads(out)["pages"]
        self.assertEqual([(p["width"], p["height"], p["bitsPerPixel"]) for p in listed],
                         [(d.shape[1], d.shape[0], d.dtype.itemsize * 8) for d in pages])
        # The image size counts each row in whole 32-bit words.
        sizes = [(d.shape[1] * d.dtype.itemsize * 8 + 31) // 32 * 4 * d.shape[0] for d in pages]
        self.assertEqual([p["imageSize"] for p in listed], sizes)
        self.assertEqual([r[4:] for r in rows], [[str(n), "bytes"] for n in sizes])

    def test_one_page_alone(self):
        pages = image_pages(SAMPLE)
        code, out, err = run("info", SAMPLE, "--page", "2")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("page 2 of 3", out.splitlines()[0])
        self.assertEqual([int(v) for v in out.splitlines()[2].split()[:4]],
                         [2, pages[1].shape[1], pages[1].shape[0], 8])

    def test_the_first_line_of_a_listing(self):
        one = work("one-page.fits")
        fits.PrimaryHDU(np.arange(15, dtype=np.int16).reshape(3, 5)).writeto(one, overwrite=True)
        self.assertEqual(len(image_pages(one)), 1)
        cases = [  # arguments, the first line
            (("info", one), "%s: 1 page" % one),
            (("info", one, "--page", "1"), "%s: 1 page" % one),
            (("info", SAMPLE, "--page", "1"), "%s: page 1 of 3" % SAMPLE),
            (("info", "--units", one), "%s: 1 unit, as CFITSIO numbers them" % one),
        ]
        for args, first in cases:
            with self.subTest(args):
                code, out, err = run(*args)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out.splitlines()[0], first)
        # Rows of 10 bytes, counted as 12 (three 32-bit words) in the image size.
        size = (5 * 16 + 31) // 32 * 4 * 3
        code, out, _ = run("info", one)
        self.assertEqual(out.splitlines()[2].split(), ["1", "5", "3", "16", str(size), "bytes"])
        code, out, _ = run("info", one, "--json")
        self.assertEqual(json.loads(out)["pages"][0]["imageSize"], size)

    def test_several_files_one_after_the_other(self):
        """Each listing as it is alone, a blank line between two; a refusal's words, on
        standard error, come after what was listed before it."""
        text = work("several.txt")
        with open(text, "w") as f:
            f.write("not a FITS file\n" * 10)
        _, alone, _ = run("info", SAMPLE)
        _, _, refusal = run("info", text)
        code, out, err = run("info", SAMPLE, text, SAMPLE)
        self.assertEqual((code, out, err), (1, alone + "\n" + alone, refusal))
        code, out, _ = run("info", SAMPLE, text, SAMPLE, merged=True)
        self.assertEqual((code, out), (1, alone + refusal + "\n" + alone))

    def test_units_of_files_cfitsio_reads_in_part_or_not_at_all(self):
        text, junk = work("units.txt"), work("then-junk.fits")
        with open(text, "w") as f:
            f.write("not a FITS file\n" * 10)
        with open(SAMPLE, "rb") as f, open(junk, "wb") as g:
            g.write(f.read() + b"no header here " * 192)
        with fits.open(SAMPLE) as hdul:
            count = len(hdul)
        code, out, err = run("info", "--units", text)
        self.assertEqual((code, out), (1, ""))
        self.assertTrue(err.startswith("quorril-fits: %s: CFITSIO reads no FITS file in it (" % text), err)
        code, out, err = run("info", "--units", junk)
        self.assertEqual((code, out), (1, ""))
        lines = err.splitlines()
        self.assertTrue(lines[0].startswith("quorril-fits: %s: CFITSIO cannot read unit %d ("
                                            % (junk, count)), err)
        self.assertEqual([line[:6] for line in lines[1:]], ["  [%d] " % k for k in range(count)])
        code, out, err = run("info", "--units", junk, "--json")
        self.assertEqual(code, 1)
        self.assertEqual([u["index"] for u in json.loads(out)["units"]], list(range(count)))

    def test_refusals_say_what_the_file_is_and_what_to_do(self):
        fits.PrimaryHDU(np.zeros((4, 5), np.float32)).writeto(work("float.fits"), overwrite=True)
        fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(np.arange(12, dtype=np.int16).reshape(3, 4))]
                     ).writeto(work("empty-primary.fits"), overwrite=True)
        fits.HDUList([fits.PrimaryHDU(np.ones((3, 3), np.int16)),
                      fits.ImageHDU(np.zeros((2, 2), np.float32))]).writeto(
            work("float-ext.fits"), overwrite=True)
        groups = fits.GroupData(np.zeros((3, 1, 2, 2), np.float32), parnames=["UU"],
                                pardata=[np.zeros(3, np.float32)], bitpix=-32)
        fits.GroupsHDU(groups).writeto(work("groups.fits"), overwrite=True)
        with open(work("text.fits"), "w") as f:
            f.write("this is not FITS\n" * 10)
        with open(work("text12.fits"), "w") as f:
            f.write("hello there\n")
        open(work("empty.fits"), "w").close()
        with open(SAMPLE, "rb") as f, gzip.open(work("sample.fits.gz"), "wb") as g:
            g.write(f.read())
        with open(SAMPLE, "rb") as f:
            head = f.read(200)  # inside the third card of the primary header
        with open(work("cut.fits"), "wb") as f:
            f.write(head)
        shutil.copy(SAMPLE, work("unreadable.fits"))
        os.chmod(work("unreadable.fits"), 0)
        with open(work("read-only.png"), "w") as f:
            f.write("older")
        os.chmod(work("read-only.png"), 0o444)
        denied = os.strerror(errno.EACCES)
        cases = [  # file, command, words the message must hold; the exit code is 1
            ("float.fits", "info", ["BITPIX = -32", "[pixj "]),
            ("empty-primary.fits", "info",
             ["no image (NAXIS = 0)", "imcopy '%s[1]' empty-primary-1.fits" % work("empty-primary.fits")]),
            ("float-ext.fits", "info", ["floating-point", "page 1 included", "imcopy"]),
            ("groups.fits", "info", ["random groups (GROUPS = T)", "not an image"]),
            ("text.fits", "info", ["not a FITS file"]),
            ("text12.fits", "info", ["not a FITS file", "12 bytes"]),
            ("empty.fits", "info", ["not a FITS file", "0 bytes"]),
            ("sample.fits.gz", "info", ["gzip-compressed", "imcopy '%s[0]'" % work("sample.fits.gz")]),
            ("cut.fits", "info", ["truncated"]),
            ("missing.fits", "info", ["no such file"]),
            ("unreadable.fits", "info", [denied]),
            ("read-only.png", "load", ["read-only.png exists and cannot be written", denied]),
        ]
        unprivileged = ("unreadable.fits", "read-only.png")
        why_not = nobody_can_run() if os.geteuid() == 0 else None
        for name, command, words in cases:
            with self.subTest(name):
                # Root may read and write any file: these run as the unprivileged user.
                as_nobody = name in unprivileged and os.geteuid() == 0
                if as_nobody and why_not:
                    self.skipTest(why_not)
                args = ("info", work(name)) if command == "info" else (
                    "load", SAMPLE, work(name))
                code, out, err = run(*args, as_nobody=as_nobody)
                self.assertEqual(code, 1)
                self.assertEqual(out, "")
                sentence, *commands = err.splitlines()
                self.assertTrue(sentence.startswith("quorril-fits: "), err)
                self.assertTrue(all(c.startswith("  ") for c in commands), err)
                for w in words:
                    self.assertIn(w, err)
        with open(work("read-only.png")) as f:
            self.assertEqual(f.read(), "older")

    def test_the_commands_of_the_messages_get_at_the_images(self):
        """The way out that a refusal names, run as given, makes a file with the pages that
        astropy reads in the original."""
        with open(SAMPLE, "rb") as f, gzip.open(work("packed.fits.gz"), "wb") as g:
            g.write(f.read())
        fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(np.arange(12, dtype=np.int16).reshape(3, 4))]
                     ).writeto(work("in-extension.fits"), overwrite=True)
        fits.PrimaryHDU(np.zeros((4, 6, 5), np.int16)).writeto(work("cube.fits"), overwrite=True)
        fits.PrimaryHDU(np.zeros((7, 3), np.float32)).writeto(work("float32.fits"), overwrite=True)
        cases = [  # file, what the first command makes, the pages astropy reads in the original
            ("packed.fits.gz", "packed-0.fits", [image_pages(SAMPLE)[0].shape]),
            ("in-extension.fits", "in-extension-1.fits", [(3, 4)]),
            ("cube.fits", "cube-0.fits", [(6, 5)]),
            ("float32.fits", "float32-0.fits", [(7, 3)]),
        ]
        for name, made, shapes in cases:
            with self.subTest(name):
                if os.path.exists(work(made)):
                    os.remove(work(made))
                _, out, _ = run("info", work(name), "--json")
                command = json.loads(out)["error"]["commands"][0]
                subprocess.run(command, shell=True, cwd=WORKDIR, check=True, capture_output=True)
                code, out, err = run("info", work(made), "--json")
                self.assertEqual(code, 0, err)
                self.assertEqual([(p["height"], p["width"]) for p in json.loads(out)["pages"]],
                                 shapes)

    def test_json_refusal_holds_the_code_and_the_message(self):
        fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(np.zeros((3, 3), np.int16))]).writeto(
            work("json-empty-primary.fits"), overwrite=True)
        with open(work("json-text.fits"), "w") as f:
            f.write("not a FITS file\n" * 10)
        cases = [  # file, the filter's code, the units' kinds (None: CFITSIO read none)
            ("json-empty-primary.fits", -144, ["image", "image"]),
            ("json-missing.fits", None, None),
            ("json-text.fits", -9, None),
        ]
        for name, result, kinds in cases:
            with self.subTest(name):
                code, out, err = run("info", work(name), "--json")
                self.assertEqual(code, 1)
                refusal = json.loads(out)
                self.assertEqual(refusal["file"], work(name))
                self.assertEqual(refusal["error"]["code"], result)
                self.assertEqual(kinds, refusal["units"] and [u["kind"] for u in refusal["units"]])
                # The sentence, a line for each unit, then the commands.
                units = refusal["units"] or []
                self.assertEqual(len(err.splitlines()), 1 + len(units) + len(refusal["error"]["commands"]))
                self.assertTrue(err.startswith("quorril-fits: %s.\n" % refusal["error"]["message"]))
                self.assertTrue(err.endswith("".join(["  %s\n" % c for c in refusal["error"]["commands"]])))

    def test_file_over_2_gib_lists_page_1(self):
        """A sparse file: a 10 x 10 primary, then a 40000 x 30000 16-bit extension whose data
        end past 2^31 - 1, which is therefore no page."""
        path = work("over-2gib.fits")
        self.addCleanup(lambda: os.path.exists(path) and os.remove(path))
        primary = np.arange(100, dtype=np.int16).reshape(10, 10)
        fits.PrimaryHDU(primary).writeto(path, overwrite=True)
        extension = fits.ImageHDU(np.zeros((1, 1), np.int16)).header
        extension["NAXIS1"], extension["NAXIS2"] = 40000, 30000
        with open(path, "ab") as f:
            f.write(extension.tostring().encode("ascii"))
            f.truncate(f.tell() + (40000 * 30000 * 2 + 2879) // 2880 * 2880)
        with fits.open(path) as hdul:
            self.assertEqual(hdul[1].shape, (30000, 40000))
            self.assertGreater(hdul.fileinfo(1)["datLoc"] + 40000 * 30000 * 2, 2**31 - 1)
            self.assertTrue(np.array_equal(hdul[0].data, primary))
        self.assertGreaterEqual(os.path.getsize(path), 2**31)
        code, out, err = run("info", path, "--json")
        self.assertEqual(code, 0, err)
        listed = json.loads(out)
        self.assertEqual((listed["pageCount"], listed["pages"][0]["width"],
                          listed["pages"][0]["height"]), (1, 10, 10))
        code, _, err = run("load", path, work("over-2gib-page1.tif"), "--top-down")
        self.assertEqual(code, 0, err)
        self.assertTrue(np.array_equal(picture(work("over-2gib-page1.tif")),
                                       primary.astype(np.int64) + 32768))

    def test_the_note_on_files_of_2_gib_begins_at_2_gib(self):
        """Sparse files: an image of 10 x 10 and zeros up to the size. Without EXTEND = T,
        the filter does not walk the zeros for extensions."""
        for size, noted in [(2**31 - 1, False), (2**31, True)]:
            with self.subTest(size=size):
                path = work("size-%d.fits" % size)
                self.addCleanup(os.remove, path)
                primary = fits.PrimaryHDU(np.zeros((10, 10), np.int16))
                del primary.header["EXTEND"]
                primary.writeto(path, overwrite=True)
                os.truncate(path, size)
                code, out, err = run("info", path, "--json")
                self.assertEqual(code, 0, err)
                self.assertEqual("warning" in json.loads(out), noted)
                self.assertEqual("2 GiB or more" in err, noted)

    def test_command_line(self):
        grey = work("grey8.png")
        Image.fromarray(np.arange(12, dtype=np.uint8).reshape(3, 4)).save(grey)
        png, fits_out = work("out.png"), work("out.fits")
        table = [  # arguments, exit code, words of standard output (0) or of the one error line
            # Every command and option of the help text, taken.
            (("info", SAMPLE), 0, "3 pages"),
            (("info", SAMPLE, "--json"), 0, '"pages": ['),
            (("info", SAMPLE, "--page", "2"), 0, "page 2 of 3"),
            (("load", SAMPLE, png), 0, ""),
            (("load", SAMPLE, png, "--page", "2"), 0, ""),
            (("load", SAMPLE, png, "--page=2"), 0, ""),
            (("load", SAMPLE, png, "--page", "3", "--stretch", "minmax"), 0, ""),
            (("load", SAMPLE, png, "--page", "3", "--stretch", "percentile"), 0, ""),
            (("load", SAMPLE, png, "--top-down"), 0, ""),
            (("save", grey, fits_out), 0, ""),
            (("save", grey, fits_out, "--bits", "8"), 0, ""),
            (("save", grey, fits_out, "--bits", "16"), 0, ""),
            (("save", grey, fits_out, "--bits", "32"), 0, ""),
            (("save", grey, fits_out, "--top-down"), 0, ""),
            (("--help",), 0, "quorril-fits COMMAND --help"),
            (("-h",), 0, "quorril-fits COMMAND --help"),
            (("--version",), 0, "quorril-fits "),
            (("help",), 0, "quorril-fits COMMAND --help"),
            (("help", "load"), 0, "Usage: quorril-fits load FILE OUT"),
            (("info", "--help"), 0, "Usage: quorril-fits info FILE"),
            (("load", "-h"), 0, "Usage: quorril-fits load FILE OUT"),
            (("save", "--help"), 0, "Usage: quorril-fits save IN OUT.fits"),
            # Words taken as file names, and a page number at its bound.
            (("info", "-"), 1, "- cannot be read"),
            (("info", "--", "--json"), 1, "--json cannot be read"),
            (("load", SAMPLE, png, "--page", "2147483647"), 1, "no page 2147483647"),
            # Usage errors: exit 2 and one line, which names the help to read.
            ((), 2, "(see 'quorril-fits --help')"),
            (("list", SAMPLE), 2, "no command 'list' (see 'quorril-fits --help')"),
            (("help", "list"), 2, "no command 'list' (see 'quorril-fits --help')"),
            (("--version", "info"), 2, "--version takes nothing after it"),
            (("info",), 2, "0 file names were given (see 'quorril-fits info --help')"),
            (("load", SAMPLE), 2, "1 file name was given (see 'quorril-fits load --help')"),
            (("load", SAMPLE, png, "extra"), 2, "3 file names were given (see 'quorril-fits load --help')"),
            (("save", grey), 2, "1 file name was given (see 'quorril-fits save --help')"),
            (("info", SAMPLE, "--page", "0"), 2, "not '0'"),
            (("info", SAMPLE, "--page", "2", "--page", "3"), 2, "--page is given twice"),
            (("load", SAMPLE, png, "--top-down", "--top-down"), 2, "--top-down is given twice"),
            (("info", SAMPLE, "--top-down"), 2, "no option --top-down"),
            (("info", SAMPLE, "--stretch", "minmax"), 2, "no option --stretch"),
            (("info", SAMPLE, "--bits", "8"), 2, "no option --bits"),
            (("info", SAMPLE, "--json=1"), 2, "--json takes no value"),
            (("info", SAMPLE, "--colour"), 2, "no option --colour"),
            (("load", SAMPLE, png, "--json"), 2, "no option --json"),
            (("load", SAMPLE, png, "--bits", "8"), 2, "no option --bits"),
            (("load", SAMPLE, png, "--page"), 2, "--page needs a value"),
            (("load", SAMPLE, png, "--page", "0"), 2, "not '0'"),
            (("load", SAMPLE, png, "--page", "2147483648"), 2, "not '2147483648'"),
            (("load", SAMPLE, png, "--page", "1x"), 2, "not '1x'"),
            (("load", SAMPLE, png, "--page", "+2"), 2, "not '+2'"),
            (("load", SAMPLE, png, "--page", "00000000002"), 2, "not '00000000002'"),  # 10 digits at most
            (("load", SAMPLE, png, "--stretch", "gamma"), 2, "not 'gamma'"),
            (("load", SAMPLE, work("x.jpg")), 2, ".png, .tif, .tiff or .pgm"),
            (("save", grey, fits_out, "--bits", "24"), 2, "not '24'"),
            (("save", grey, fits_out, "--stretch", "minmax"), 2, "no option --stretch"),
            (("save", grey, fits_out, "--page", "1"), 2, "no option --page"),
            (("save", grey, fits_out, "--json"), 2, "no option --json"),
        ]
        for args, expected_code, words in table:
            # The help that a usage error names, as a command that works when pasted.
            words = words.replace("'quorril-fits ", "'%s " % PROGRAM)
            with self.subTest(args):
                code, out, err = run(*args)
                self.assertEqual(code, expected_code, err)
                if code == 0:
                    self.assertEqual(err, "")
                    self.assertIn(words, out)
                else:
                    self.assertEqual(out, "")
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertIn(words, err)
        code, out, err = run("save", "--help")
        self.assertEqual(code, 0)
        self.assertIn("value - 32768", out)
        self.assertIn("--bits 32", out)


class Load(unittest.TestCase):
    def test_each_format_holds_the_samples_astropy_reads(self):
        pages = image_pages(SAMPLE)
        cases = [  # page, output, expected as the picture shows it (first stored row at the bottom)
            (1, "p1.png", np.flipud(stored_values(pages[0]))),
            (1, "p1.pgm", np.flipud(stored_values(pages[0]))),
            (2, "p2.png", np.flipud(stored_values(pages[1]))),
            (3, "p3.tif", np.flipud(stored_values(pages[2]))),
            (1, "p1-top.tif", stored_values(pages[0]), "--top-down"),
        ]
        for page, name, expected, *more in cases:
            with self.subTest(name):
                code, out, err = run("load", SAMPLE, work(name), "--page", str(page), *more)
                self.assertEqual((code, out, err), (0, "", ""))
                got = picture(work(name))
                self.assertEqual(got.shape, expected.shape)
                self.assertTrue(np.array_equal(got, expected))
        self.assertEqual(Image.open(work("p3.tif")).mode, "I")  # signed 32-bit samples

    def test_stretches_make_an_8bit_preview(self):
        data = np.flipud(stored_values(image_pages(SAMPLE)[2])).astype(np.float64)
        # The percentiles are taken at the samples just outside 0.5 % and 99.5 %.
        for stretch, low, high in [("minmax", data.min(), data.max()),
                                   ("percentile", np.percentile(data, 0.5, method="lower"),
                                    np.percentile(data, 99.5, method="higher"))]:
            with self.subTest(stretch):
                name = work("p3-%s.png" % stretch)
                code, out, err = run("load", SAMPLE, name, "--page", "3", "--stretch", stretch)
                self.assertEqual(code, 0, err)
                self.assertEqual(Image.open(name).mode, "L")
                expected = np.clip((data - low) / (high - low) * 255, 0, 255)
                self.assertLessEqual(np.abs(picture(name) - expected).max(), 0.5 + 1e-9)

    def test_32bit_page_into_png_is_refused_without_output(self):
        before = files_in(WORKDIR)
        code, out, err = run("load", SAMPLE, work("p3.png"), "--page", "3")
        self.assertEqual(code, 1)
        self.assertIn("--stretch", err)
        self.assertEqual(files_in(WORKDIR), before)

    def test_failed_load_leaves_no_output_and_keeps_an_older_one(self):
        with fits.open(SAMPLE) as hdul:
            cut = hdul.fileinfo(3)["datLoc"] + 1000  # inside the 32-bit page's data
        with open(SAMPLE, "rb") as f:
            data = f.read(cut)
        with open(work("cut-data.fits"), "wb") as f:
            f.write(data)
        with open(work("older.tif"), "wb") as f:
            f.write(b"older")
        for out in ("new.tif", "older.tif"):
            with self.subTest(out):
                before = files_in(WORKDIR)
                code, _, err = run("load", work("cut-data.fits"), work(out), "--page", "3")
                self.assertEqual(code, 1)
                self.assertIn("truncated", err)
                self.assertEqual(files_in(WORKDIR), before)
        with open(work("older.tif"), "rb") as f:
            self.assertEqual(f.read(), b"older")

    def test_no_page_beyond_the_last_and_never_over_the_input(self):
        code, _, err = run("load", SAMPLE, work("p9.png"), "--page", "9")
        self.assertEqual(code, 1)
        self.assertIn("3 pages", err)
        self.assertFalse(os.path.exists(work("p9.png")))
        shutil.copy(SAMPLE, work("self.png"))  # a FITS file that happens to be named .png
        code, _, err = run("load", work("self.png"), work("self.png"))
        self.assertEqual(code, 2)
        with open(work("self.png"), "rb") as a, open(SAMPLE, "rb") as b:
            self.assertEqual(a.read(), b.read())


def write_pgm(path, values):
    """A binary PGM written here, from its definition: two bytes a sample, high byte first."""
    maxval = 255 if values.dtype == np.uint8 else 65535
    with open(path, "wb") as f:
        f.write(b"P5\n# made by host_tests\n%d %d\n%d\n" % (values.shape[1], values.shape[0], maxval))
        f.write(values.astype(">u1" if maxval == 255 else ">u2").tobytes())


class Save(unittest.TestCase):
    def setUp(self):
        rng = np.random.default_rng(8)
        self.values = rng.integers(0, 65535, size=(21, 34), endpoint=True).astype(np.uint16)
        self.values[0, 0], self.values[-1, -1] = 0, 65535
        Image.fromarray(self.values).save(work("in16.png"))
        self.assertTrue(np.array_equal(picture(work("in16.png")), self.values))

    def test_pictures_round_trip_exactly_through_fits(self):
        values8 = (self.values >> 8).astype(np.uint8)
        Image.fromarray(values8).save(work("in8.tif"))
        write_pgm(work("in16.pgm"), self.values)
        cases = [  # input, its values, BITPIX, stored values by the 16-bit convention
            ("in16.png", self.values, 16, self.values.astype(np.int64) - 32768),
            ("in16.pgm", self.values, 16, self.values.astype(np.int64) - 32768),
            ("in8.tif", values8, 8, values8.astype(np.int64)),
        ]
        for name, values, bitpix, stored in cases:
            with self.subTest(name):
                stem, ext = os.path.splitext(name)
                code, out, err = run("save", work(name), work(stem + ".fits"))
                self.assertEqual((code, err), (0, ""))
                with fits.open(work(stem + ".fits")) as hdul:
                    self.assertEqual(hdul[0].header["BITPIX"], bitpix)
                    # The bottom row is stored first.
                    self.assertTrue(np.array_equal(hdul[0].data.astype(np.int64),
                                                   np.flipud(stored)))
                code, _, err = run("load", work(stem + ".fits"), work(stem + "-back" + ext))
                self.assertEqual(code, 0, err)
                self.assertTrue(np.array_equal(picture(work(stem + "-back" + ext)), values))

    def test_32bit_keeps_values_for_other_readers(self):
        code, _, err = run("save", work("in16.png"), work("out32.fits"), "--bits", "32",
                           "--top-down")
        self.assertEqual(code, 0, err)
        with fits.open(work("out32.fits")) as hdul:
            self.assertEqual(hdul[0].header["BITPIX"], 32)
            self.assertTrue(np.array_equal(hdul[0].data, self.values.astype(np.int32)))

    def test_refusals_leave_no_output(self):
        Image.fromarray(np.zeros((4, 4, 3), np.uint8)).save(work("colour.png"))
        cases = [  # arguments, exit code, words of the message
            (("in16.png", "out8.fits", "--bits", "8"), 1, "8 bits cannot hold"),
            (("colour.png", "colour.fits"), 1, "colour"),
            (("missing.png", "missing.fits"), 1, "no such file"),
            (("in16.png", "in16.png"), 2, ".fits"),
        ]
        for (src, dst, *more), expected_code, words in cases:
            with self.subTest(src=src, more=more):
                before = files_in(WORKDIR)
                code, out, err = run("save", work(src), work(dst), *more)
                self.assertEqual(code, expected_code, err)
                self.assertIn(words, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(files_in(WORKDIR), before)


def main():
    global PROGRAM, SAMPLE, WORKDIR
    group, PROGRAM, SAMPLE, WORKDIR = sys.argv[1:5]
    shutil.rmtree(WORKDIR, ignore_errors=True)
    os.makedirs(WORKDIR)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(
        {"info": Info, "load": Load, "save": Save}[group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
