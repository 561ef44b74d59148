"""End-to-end runs of the built quorril-fits program.

    host_tests.py GROUP PROGRAM SAMPLE WORKDIR [--sanitized]

GROUP is info, load, save or batch; --sanitized: the program runs under ASan and UBSan. Expected pages and samples come from astropy reading the
same FITS files; pictures are read back with Pillow, FITS files written by the program
with astropy. Run with Debian's python3 (python3-astropy, python3-numpy, python3-pil).
"""
import errno
import gzip
import io
import json
import os
import pty
import re
import shlex
import shutil
import subprocess
import sys
import time
import unittest
import warnings

import numpy as np
from astropy.io import fits
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import host_run  # noqa: E402
import other_user  # noqa: E402

PROGRAM = SAMPLE = WORKDIR = None
SANITIZED = False  # the program runs under ASan and UBSan


def stage():
    return host_run.stage(WORKDIR)


def run(*args, as_nobody=False, merged=False):
    """The program's exit code, standard output and standard error (with merged, both
    streams in one, in the order written, as standard output). as_nobody: run as the
    unprivileged user 65534, as a user who is not root runs it, from the stage's copy of
    the program."""
    command = [PROGRAM, *args]
    if as_nobody:
        command = other_user.as_user([stage().program(PROGRAM), *args])
    done = subprocess.run(command, stdout=subprocess.PIPE, text=True, timeout=60,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE)
    return done.returncode, done.stdout, done.stderr


def pointed_commands(text):
    """The commands that the messages of text point at, "(see 'COMMAND')", each as the
    words that a shell reads in it."""
    return [shlex.split(c) for c in re.findall(r"\(see '(.*?)'\)(?=[.;,]|$)", text, re.M)]


def run_to(stdout, *args, cwd=None, env=None):
    """Exit code and standard error of a run whose standard output is given (a file, a
    pipe, a terminal)."""
    done = subprocess.run([PROGRAM, *args], stdout=stdout, stderr=subprocess.PIPE, cwd=cwd,
                          env=env, timeout=60)
    return done.returncode, done.stderr.decode()


def fresh_folder(name):
    return host_run.fresh_folder(work(name))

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


def picture_of_bytes(data):
    return np.array(Image.open(io.BytesIO(data))).astype(np.int64)


def wavy(height, width):
    """A 16-bit page of many strips and groups, as astropy writes unsigned samples."""
    y, x = np.mgrid[0:height, 0:width]
    return (30000 + 20000 * np.sin(x / 17.0) * np.cos(y / 23.0) + (x * 7 + y * 3) % 101
            ).astype(np.uint16)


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

    def test_many_pages_listed_in_page_order(self):
        """Pages are asked side by side on several threads, each with a kernel handle of its
        own: each must still land in its own row, in page order, on one core and on many, and
        when no thread may start or no second handle can be opened (the one thread asks them
        all)."""
        many = work("many-pages.fits")
        kinds = (np.uint8, np.int16, np.int32)
        units = [fits.PrimaryHDU(np.zeros((2, 3), np.int16))]
        for k in range(60):
            units.append(fits.ImageHDU(np.zeros((1 + k % 7, 2 + k), kinds[k % 3])))
            if k == 30:
                units.append(fits.BinTableHDU.from_columns([fits.Column("c", "J", array=[1])]))
        fits.HDUList(units).writeto(many, overwrite=True)
        pages = image_pages(many)
        expected = [(n + 1, d.shape[1], d.shape[0], d.dtype.itemsize * 8)
                    for n, d in enumerate(pages)]
        self.assertEqual(len(expected), 61)
        cores = sorted(os.sched_getaffinity(0))

        def files_limit(n):
            import resource
            return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))

        # The fewest open files with which one page is listed: one handle, none to spare.
        fewest = next(n for n in range(4, 64) if subprocess.run(
            [PROGRAM, "info", many, "--page", "2"], capture_output=True,
            preexec_fn=files_limit(n)).returncode == 0)
        # LeakSanitizer checks at exit from a thread of its own, which a limit of one
        # process forbids: it would wait for it for ever.
        no_leak_check = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                             ":detect_leaks=0")
        listing = [PROGRAM, "info", many]
        ways = [  # what, the command that lists the pages, its environment, before exec
            ("one core", ["taskset", "-c", str(cores[0])] + listing, None, None),
            ("every core", ["taskset", "-c", ",".join(map(str, cores))] + listing, None, None),
        ]
        # UBSan reads memory through a pipe of its own when it checks a thread's state at
        # its start; with no file to spare it reports the state as bad.
        if not SANITIZED:
            ways.append(("no second handle", listing, None, files_limit(fewest)))
        if os.geteuid() == 0:
            # A user of its own, with no other process that counts against its limit, runs
            # the stage's copies of the program and the file.
            user = other_user.as_user([stage().program(PROGRAM), "info", stage().copy(many)],
                                      uid=other_user.idle_uid())
            ways.append(("no thread may start", ["prlimit", "--nproc=1", "--"] + user,
                         no_leak_check, None))
        for what, command, env, preexec in ways:
            with self.subTest(what):
                done = subprocess.run(command + ["--json"], env=env,
                                      preexec_fn=preexec, capture_output=True, text=True,
                                      timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                listed = json.loads(done.stdout)
                self.assertEqual(listed["pageCount"], 61)
                self.assertEqual([(p["page"], p["width"], p["height"], p["bitsPerPixel"])
                                  for p in listed["pages"]], expected)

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
        # As JSON, one object a line, the refusal's among them, and no blank line.
        code, out, _ = run("info", SAMPLE, text, SAMPLE, "--json")
        self.assertEqual(code, 1)
        self.assertEqual([json.loads(line).get("pageCount") for line in out.splitlines()],
                         [3, None, 3])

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
        # Root may read and write any file: the files of these cases are the unprivileged
        # user's, who runs them, in a folder that user reaches.
        unprivileged = ("unreadable.fits", "read-only.png")
        as_root = os.geteuid() == 0
        own = stage().path if as_root else work
        shutil.copy(SAMPLE, own("unreadable.fits"))
        os.chmod(own("unreadable.fits"), 0)
        with open(own("read-only.png"), "w") as f:
            f.write("older")
        os.chmod(own("read-only.png"), 0o444)
        sample = stage().copy(SAMPLE) if as_root else SAMPLE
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
        for name, command, words in cases:
            with self.subTest(name):
                as_nobody = name in unprivileged and as_root
                path = own(name) if name in unprivileged else work(name)
                args = ("info", path) if command == "info" else (
                    "load", sample if as_nobody else SAMPLE, path)
                code, out, err = run(*args, as_nobody=as_nobody)
                self.assertEqual(code, 1)
                self.assertEqual(out, "")
                sentence, *commands = err.splitlines()
                self.assertTrue(sentence.startswith("quorril-fits: "), err)
                self.assertTrue(all(c.startswith("  ") for c in commands), err)
                for w in words:
                    self.assertIn(w, err)
        with open(own("read-only.png")) as f:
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
        folders = [os.path.join(WORKDIR, "table-%d" % n) for n in range(5)]
        for f in folders:
            shutil.rmtree(f, ignore_errors=True)
            os.makedirs(f)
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
            (("load", SAMPLE, png, "--page", "3", "--stretch", "linear"), 0, ""),
            (("load", SAMPLE, png, "--page", "3", "--stretch", "zscale"), 0, ""),
            (("load", SAMPLE, png, "--page", "3", "--stretch", "sqrt"), 0, ""),
            (("load", SAMPLE, png, "--page", "3", "--stretch", "log"), 0, ""),
            (("load", SAMPLE, png, "--page", "3", "--stretch", "asinh"), 0, ""),
            (("load", SAMPLE, png, "--stretch", "percentile", "--limits", "1,99"), 0, ""),
            (("load", SAMPLE, png, "--stretch=linear", "--limits=2,98"), 0, ""),
            (("load", SAMPLE, png, "--stretch", "log", "--limits", "0,99.9"), 0, ""),
            (("load", SAMPLE, png, "--compression", "balanced"), 0, ""),
            (("load", SAMPLE, png, "--compression", "fast"), 0, ""),
            (("load", SAMPLE, png, "--compression", "small"), 0, ""),
            (("load", SAMPLE, png, "--top-down"), 0, ""),
            (("load", SAMPLE, "--out-dir", folders[0]), 0, "1 picture written into"),
            (("load", SAMPLE, SAMPLE, "--out-dir", folders[1], "--page", "2"), 2,
             "is given twice; nothing was written"),
            (("load", SAMPLE, "--out-dir", folders[1], "--page", "all", "--format", "tif",
              "--jobs", "2", "--top-down"), 0, "3 pictures written into"),
            (("load", SAMPLE, "--out-dir", folders[2], "--format", "pgm", "--page", "2",
              "--jobs=1"), 0, "1 picture written into"),
            (("load", SAMPLE, "--out-dir", folders[3], "--stretch", "zscale", "--page", "all",
              "--compression", "fast"), 0, "3 pictures written into"),
            (("load", SAMPLE, "--out-dir", folders[4], "--jobs", "1024"), 0,
             "1 picture written into"),
            (("save", grey, fits_out), 0, ""),
            (("save", grey, fits_out, "--bits", "8"), 0, ""),
            (("save", grey, fits_out, "--bits", "16"), 0, ""),
            (("save", grey, fits_out, "--bits", "32"), 0, ""),
            (("save", grey, fits_out, "--top-down"), 0, ""),
            (("save", grey, fits_out, "--page", "1"), 0, ""),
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
            (("load", SAMPLE, png, "--page="), 2, "not ''"),
            (("load", SAMPLE, png, "--page", "0"), 2, "not '0'"),
            (("load", SAMPLE, png, "--page", "2147483648"), 2, "not '2147483648'"),
            (("load", SAMPLE, png, "--page", "1x"), 2, "not '1x'"),
            (("load", SAMPLE, png, "--page", "+2"), 2, "not '+2'"),
            (("load", SAMPLE, png, "--page", "00000000002"), 2, "not '00000000002'"),  # 10 digits at most
            (("load", SAMPLE, png, "--stretch", "gamma"), 2, "not 'gamma'"),
            (("load", SAMPLE, png, "--limits", "1,99"), 2, "--limits goes with --stretch"),
            (("load", SAMPLE, png, "--stretch", "zscale", "--limits", "1,99"), 2,
             "--stretch zscale finds its own limits"),
            (("load", SAMPLE, png, "--stretch", "minmax", "--limits", "1,99"), 2,
             "--stretch minmax finds its own limits"),
            (("load", SAMPLE, png, "--stretch", "linear", "--limits", "99,1"), 2, "not '99,1'"),
            (("load", SAMPLE, png, "--stretch", "linear", "--limits", "5"), 2, "not '5'"),
            (("load", SAMPLE, png, "--compression", "9"), 2, "not '9'"),
            (("load", SAMPLE, work("out.tif"), "--compression", "fast"), 2,
             "--compression is for PNG pictures"),
            (("load", SAMPLE, png, "--format", "tif"), 2, "OUT's name gives its format"),
            (("load", SAMPLE, "-", "--format", "jpg"), 2, "not 'jpg'"),
            (("load", SAMPLE, "-", "--format", "tif", "--compression", "small"), 2,
             "--compression is for PNG pictures"),
            (("load", SAMPLE, png, "--page", "all"), 2, "--page all writes a picture per page"),
            (("load", SAMPLE, png, "--jobs", "2"), 2, "--jobs goes with --out-dir"),
            (("load", SAMPLE, "--out-dir", folders[0], "--jobs", "0"), 2, "not '0'"),
            (("load", SAMPLE, "--out-dir", folders[0], "--jobs", "1025"), 2, "not '1025'"),
            (("load", "--out-dir", folders[0]), 2, "0 file names were given"),
            (("load", SAMPLE, "--out-dir", SAMPLE), 2, "is not a folder"),
            (("load", SAMPLE, "--out-dir", os.path.join(SAMPLE, "x")), 1,
             "x cannot be made: " + os.strerror(errno.ENOTDIR)),
            (("load", SAMPLE, "--out-dir", folders[0]), 1, "exists; nothing was written"),
            (("info", SAMPLE, "--page", "all"), 2, "not 'all'"),
            (("info", SAMPLE, "--out-dir", folders[0]), 2, "no option --out-dir"),
            (("save", grey, fits_out, "--format", "png"), 2, "no option --format"),
            (("load", SAMPLE, work("x.jpg")), 2, ".png, .tif, .tiff or .pgm"),
            (("load", SAMPLE, work("x.jpg"), "--compression", "fast"), 2,
             "x.jpg: OUT must end in .png, .tif, .tiff or .pgm"),
            (("load", SAMPLE, work("x.fits")), 2, "x.fits: OUT must end in .png, .tif, .tiff or .pgm"),
            (("save", grey, fits_out, "--bits", "24"), 2, "not '24'"),
            (("save", grey, fits_out, "--stretch", "minmax"), 2, "no option --stretch"),
            (("save", grey, fits_out, "--page", "0"), 2, "--page wants a page number from 1,"),
            (("save", grey, fits_out, "--page", "all"), 2, "--page wants a page number from 1,"),
            (("save", grey, fits_out, "--json"), 2, "no option --json"),
        ]
        for args, expected_code, words in table:
            # The help that a usage error names: a command that works when pasted, the
            # program named as it was started.
            pointed = [[PROGRAM] + c[1:] for c in pointed_commands(words)]
            words = words.split("(see '")[0]
            with self.subTest(args):
                code, out, err = run(*args)
                self.assertEqual(code, expected_code, err)
                if code == 0:
                    self.assertEqual(err, "")
                    self.assertIn(words, out)
                elif "is given twice; nothing was written" in words:
                    self.assertEqual(os.listdir(folders[1]), [])
                else:
                    self.assertEqual(out, "")
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertIn(words, err)
                    self.assertEqual(pointed_commands(err)[:len(pointed)], pointed, err)
        code, out, err = run("save", "--help")
        self.assertEqual(code, 0)
        self.assertIn("value - 32768", out)
        self.assertIn("BZERO = 32768 and BSCALE = 1", out)


class Load(unittest.TestCase):
    def test_each_format_holds_the_samples_astropy_reads(self):
        pages = image_pages(SAMPLE)
        cases = [  # page, output, expected as the picture shows it (first stored row at the bottom)
            (1, "p1.png", np.flipud(stored_values(pages[0]))),
            (1, "p1.pgm", np.flipud(stored_values(pages[0]))),
            (2, "p2.png", np.flipud(stored_values(pages[1]))),
            (3, "p3.tif", np.flipud(stored_values(pages[2]))),
            (1, "p1-top.tif", stored_values(pages[0]), "--top-down"),
            (1, "p1-fast.png", np.flipud(stored_values(pages[0])), "--compression", "fast"),
            (1, "p1-small.png", np.flipud(stored_values(pages[0])), "--compression", "small"),
            (2, "p2-fast-top.png", stored_values(pages[1]), "--compression=fast", "--top-down"),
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
        # The percentiles interpolate between the nearest samples, as numpy's (and astropy's).
        for stretch, low, high in [("minmax", data.min(), data.max()),
                                   ("percentile", np.percentile(data, 0.5),
                                    np.percentile(data, 99.5))]:
            with self.subTest(stretch):
                name = work("p3-%s.png" % stretch)
                code, out, err = run("load", SAMPLE, name, "--page", "3", "--stretch", stretch)
                self.assertEqual(code, 0, err)
                self.assertEqual(Image.open(name).mode, "L")
                expected = np.clip((data - low) / (high - low) * 255, 0, 255)
                self.assertLessEqual(np.abs(picture(name) - expected).max(), 0.5 + 1e-9)

    def test_each_stretch_by_name_as_astropy_stretches(self):
        """Each --stretch name, with and without --limits, gives the limits and curve that
        astropy's visualization classes of that name give, floor(255 y + 0.5) of their value."""
        from astropy.visualization import (AsinhStretch, AsymmetricPercentileInterval,
                                           LinearStretch, LogStretch, MinMaxInterval,
                                           PercentileInterval, SqrtStretch)
        # Outliers far from the bulk, so that every interval gives limits of its own.
        values = wavy(30, 40)
        values[0, :3], values[-1, -3:] = 0, 65535
        fits.PrimaryHDU(values).writeto(work("stretched.fits"), overwrite=True)
        samples = values.astype(np.float64)
        cases = [  # options, astropy's interval, its stretch
            (["--stretch", "linear"], MinMaxInterval(), LinearStretch()),
            (["--stretch", "sqrt"], MinMaxInterval(), SqrtStretch()),
            (["--stretch", "log"], MinMaxInterval(), LogStretch(a=1000)),
            (["--stretch", "asinh"], MinMaxInterval(), AsinhStretch(a=0.1)),
            (["--stretch", "percentile"], PercentileInterval(99), LinearStretch()),
            (["--stretch", "linear", "--limits", "2,98"],
             AsymmetricPercentileInterval(2, 98), LinearStretch()),
            (["--stretch", "sqrt", "--limits", "10,90"],
             AsymmetricPercentileInterval(10, 90), SqrtStretch()),
            (["--stretch", "percentile", "--limits", "5,95"],
             AsymmetricPercentileInterval(5, 95), LinearStretch()),
        ]
        for options, interval, stretch in cases:
            with self.subTest(options):
                name = work("stretched.png")
                code, out, err = run("load", work("stretched.fits"), name, "--top-down", *options)
                self.assertEqual((code, out, err), (0, "", ""))
                expected = np.floor(255 * stretch(interval(samples)) + 0.5)
                # At most one grey level off, where the two round a value of .5 apart.
                self.assertLessEqual(np.abs(picture(name) - expected).max(), 1)

    def test_standard_output_takes_the_picture(self):
        """'-' as OUT: the picture on standard output in the format of --format (PNG without
        it), as a file would hold it; nothing is made in the current folder or TMPDIR."""
        pages = image_pages(SAMPLE)
        values = wavy(300, 400)
        fits.PrimaryHDU(values).writeto(work("wavy.fits"), overwrite=True)
        here, spill = fresh_folder("stdout-cwd"), fresh_folder("stdout-tmp")
        cases = [  # input, options, expected as the picture shows it
            (SAMPLE, [], np.flipud(stored_values(pages[0]))),
            (SAMPLE, ["--format", "png", "--page", "2", "--compression", "small"],
             np.flipud(stored_values(pages[1]))),
            (SAMPLE, ["--format", "tif", "--page", "3"], np.flipud(stored_values(pages[2]))),
            (SAMPLE, ["--format", "pgm", "--page", "2", "--top-down"], stored_values(pages[1])),
            (work("wavy.fits"), ["--format", "tif"], np.flipud(values.astype(np.int64))),
            (work("wavy.fits"), ["--format", "tiff", "--top-down"], values.astype(np.int64)),
            (work("wavy.fits"), ["--format", "pgm"], np.flipud(values.astype(np.int64))),
            (work("wavy.fits"), ["--format", "png"], np.flipud(values.astype(np.int64))),
        ]
        for path, options, expected in cases:
            with self.subTest(path=path, options=options):
                done = subprocess.run([PROGRAM, "load", path, "-", *options], capture_output=True,
                                      cwd=here, env=dict(os.environ, TMPDIR=spill), timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertTrue(np.array_equal(picture_of_bytes(done.stdout), expected))
                self.assertEqual(os.listdir(here) + os.listdir(spill), [])
        # A pipe that its other users left non-blocking is waited on when it is full, not
        # tried again and again: the wait takes no processor time.
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        process = subprocess.Popen([PROGRAM, "load", work("wavy.fits"), "-", "--format", "pgm"],
                                   stdout=writer, stderr=subprocess.PIPE)
        os.close(writer)
        with os.fdopen(reader, "rb") as pipe:
            time.sleep(0.5)  # the pipe fills up meanwhile
            taken = pipe.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual((process.returncode, process.stderr.read()), (0, b""))
        self.assertLess(usage.ru_utime + usage.ru_stime, 0.25)
        self.assertTrue(np.array_equal(picture_of_bytes(taken), np.flipud(values.astype(np.int64))))
        # A file as standard output holds the same, stored.
        with open(work("redirected.tif"), "wb") as f:
            code, err = run_to(f, "load", work("wavy.fits"), "-", "--format", "tif")
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(np.array_equal(picture(work("redirected.tif")),
                                       np.flipud(values.astype(np.int64))))

    def test_standard_output_that_cannot_take_the_picture(self):
        fits.PrimaryHDU(wavy(300, 400)).writeto(work("wavy.fits"), overwrite=True)
        # A reader that ends before the picture does: EPIPE, a message and exit 1.
        writer = subprocess.Popen([PROGRAM, "load", work("wavy.fits"), "-", "--format", "pgm"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        head = subprocess.run(["head", "-c", "100"], stdin=writer.stdout, capture_output=True)
        writer.stdout.close()
        err = writer.stderr.read().decode()
        self.assertEqual((writer.wait(), len(head.stdout)), (1, 100))
        self.assertEqual(err, "quorril-fits: standard output cannot be written: %s (the program "
                              "reading it ended); what it took is not a whole picture.\n"
                         % os.strerror(errno.EPIPE))
        # A terminal, and the input itself, are refused before anything is written.
        leader, follower = pty.openpty()
        self.addCleanup(os.close, leader)
        with open(follower, "wb") as terminal:
            code, err = run_to(terminal, "load", SAMPLE, "-")
        self.assertEqual(code, 2)
        self.assertIn("standard output is a terminal", err)
        before = os.path.getsize(work("wavy.fits"))
        with open(work("wavy.fits"), "ab") as same:
            code, err = run_to(same, "load", work("wavy.fits"), "-")
        self.assertEqual(code, 2)
        self.assertIn("standard output is the input file", err)
        self.assertEqual(os.path.getsize(work("wavy.fits")), before)
        # Started without standard output, whose number the input would then take.
        done = subprocess.run([PROGRAM, "load", SAMPLE, "-"], stderr=subprocess.PIPE,
                              preexec_fn=lambda: os.close(1), timeout=30)
        self.assertEqual((done.returncode, done.stderr.decode()),
                         (1, "quorril-fits: standard output cannot be written: it is closed.\n"))

    def test_an_empty_page_gives_no_picture(self):
        for shape in [(0, 5), (4, 0)]:
            path = work("empty-%dx%d.fits" % shape[::-1])
            fits.PrimaryHDU(np.zeros(shape, np.uint8)).writeto(path, overwrite=True)
            with fits.open(path) as hdul:
                self.assertEqual((hdul[0].header["NAXIS1"], hdul[0].header["NAXIS2"]), shape[::-1])
            for out in ("empty.png", "empty.tif", "empty.pgm"):
                with self.subTest(shape=shape, out=out):
                    before = files_in(WORKDIR)
                    code, stdout, err = run("load", path, work(out))
                    self.assertEqual((code, stdout, err), (1, "", "quorril-fits: %s: page 1 is empty "
                                     "(%d x %d samples), and a picture cannot be.\n"
                                     % ((path,) + shape[::-1])))
                    self.assertEqual(files_in(WORKDIR), before)

    def test_rows_too_long_for_a_png_are_refused(self):
        fits.PrimaryHDU(np.zeros((1, 16 * 1024 * 1024), np.uint8)).writeto(work("wide.fits"),
                                                                          overwrite=True)
        before = files_in(WORKDIR)
        code, out, err = run("load", work("wide.fits"), work("wide.png"))
        self.assertEqual((code, out), (1, ""))
        self.assertIn("rows of 16777216 bytes, more than a PNG of quorril-fits holds (16 MiB); "
                      "write a TIFF (.tif, or --format tif)", err)
        self.assertEqual(files_in(WORKDIR), before)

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


class Batch(unittest.TestCase):
    """load FILE... --out-dir DIR: a picture per page asked, named after its input and page,
    the files side by side; one line per file, a summary, exit 1 when one failed."""

    def setUp(self):
        self.inputs = fresh_folder("batch-in")
        self.good = os.path.join(self.inputs, "good.fits")  # pages of 16, 8 and 32 bits
        shutil.copy(SAMPLE, self.good)
        self.one = os.path.join(self.inputs, "one.fits")
        fits.PrimaryHDU(np.arange(35 * 21, dtype=np.uint8).reshape(21, 35)).writeto(self.one)
        self.float = os.path.join(self.inputs, "float.fits")
        fits.PrimaryHDU(np.zeros((4, 5), np.float32)).writeto(self.float)
        self.text = os.path.join(self.inputs, "text.fits")
        with open(self.text, "w") as f:
            f.write("this is not FITS\n" * 10)

    def assert_pictures(self, folder, expected):
        """folder holds exactly these pictures, each with the samples astropy reads."""
        self.assertEqual(files_in(folder), sorted(expected))
        for name, values in expected.items():
            self.assertTrue(np.array_equal(picture(os.path.join(folder, name)), values), name)

    def test_good_and_refused_files(self):
        out = fresh_folder("batch-mixed")
        missing = os.path.join(self.inputs, "missing.fits")
        code, stdout, err = run("load", self.good, self.one, self.float, self.text, missing,
                                "--out-dir", out, "--page", "all")
        self.assertEqual(code, 1)
        good, one = image_pages(self.good), image_pages(self.one)
        self.assert_pictures(out, {"good-page1.png": np.flipud(stored_values(good[0])),
                                   "good-page2.png": np.flipud(stored_values(good[1])),
                                   "one-page1.png": np.flipud(stored_values(one[0]))})
        lines = [l for l in err.splitlines() if not l.startswith("  ")]
        self.assertEqual(len(lines), 4, err)  # page 3 of good.fits (32 bits), and three files
        for path, words in [(self.good, "page 3 has 32-bit samples"), (self.float, "BITPIX = -32"),
                            (self.text, "not a FITS file"), (missing, "no such file")]:
            line = next((l for l in lines if path in l), "")
            self.assertTrue(line.startswith("quorril-fits: "), err)
            self.assertIn(words, line)
        self.assertIn("2 of its 3 pictures were written", err)
        # The refused FITS file as a load of it alone reports it: the sentence that says what
        # follows, its units and the command that copies its image out.
        alone = run("load", self.float, work("alone.png"))[2]
        self.assertIn("Each command below", alone)
        self.assertIn(alone, err)
        self.assertEqual(stdout, "%s: %s\n3 pictures written into %s; 4 of 5 files failed\n"
                         % (self.one, os.path.join(out, "one-page1.png"), out))

    def test_every_page_in_each_format(self):
        good, one = image_pages(self.good), image_pages(self.one)
        cases = [  # options, pictures expected
            (["--format", "tif", "--page", "all", "--jobs", "2"],
             {"good-page%d.tif" % (n + 1): np.flipud(stored_values(p)) for n, p in enumerate(good)}
             | {"one-page1.tif": np.flipud(stored_values(one[0]))}),
            (["--format", "pgm", "--jobs", "1", "--top-down"],
             {"good-page1.pgm": stored_values(good[0]), "one-page1.pgm": stored_values(one[0])}),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                out = fresh_folder("batch-formats")
                code, stdout, err = run("load", self.good, self.one, "--out-dir", out, *options)
                self.assertEqual((code, err), (0, ""))
                self.assert_pictures(out, expected)
                self.assertTrue(stdout.endswith("%d pictures written into %s from 2 files\n"
                                                % (len(expected), out)), stdout)
        out = fresh_folder("batch-previews")
        code, stdout, err = run("load", self.good, "--out-dir", out, "--page", "all",
                                "--stretch", "percentile")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(stdout.splitlines()[0], "%s: 3 pictures, %s to %s" % (
            self.good, os.path.join(out, "good-page1.png"), os.path.join(out, "good-page3.png")))
        self.assertEqual([Image.open(os.path.join(out, n)).mode for n in files_in(out)], ["L"] * 3)

    def test_a_missing_folder_is_made(self):
        """--out-dir makes its folder and the folders above it, and says so; a folder that
        cannot be made is the system's reason, exit 1, with nothing made or written."""
        top = fresh_folder("batch-made")
        out = os.path.join(top, "new", "deeper")
        code, stdout, err = run("load", self.one, "--out-dir", out)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(stdout, "%s: %s\n1 picture written into %s (a new folder) from 1 file\n"
                         % (self.one, os.path.join(out, "one-page1.png"), out))
        self.assert_pictures(out, {"one-page1.png": np.flipud(stored_values(image_pages(self.one)[0]))})
        # A run refused as a whole (two inputs of one name) takes back the folders it made.
        twin = os.path.join(fresh_folder("batch-made-twin"), "one.fits")
        shutil.copy(self.one, twin)
        code, stdout, err = run("load", self.one, twin, "--out-dir", os.path.join(top, "a", "b"))
        self.assertEqual((code, stdout), (2, ""))
        self.assertIn("would both be", err)
        self.assertEqual(sorted(os.listdir(top)), ["new"])
        # Given again, the folder is there: no word of a new one.
        code, stdout, err = run("load", self.good, "--out-dir", out)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(stdout.endswith("written into %s from 1 file\n" % out), stdout)
        # A folder that this user may not write into: the one below it cannot be made. Root
        # may write anywhere: the unprivileged user runs it, on the stage's files.
        as_nobody = os.geteuid() == 0
        locked = stage().path("locked") if as_nobody else os.path.join(top, "locked")
        os.mkdir(locked, 0o555)
        one = stage().copy(self.one) if as_nobody else self.one
        code, stdout, err = run("load", one, "--out-dir", os.path.join(locked, "a", "b"),
                                as_nobody=as_nobody)
        self.assertEqual((code, stdout), (1, ""))
        self.assertEqual(err, "quorril-fits: %s cannot be made: %s: %s.\n" % (
            os.path.join(locked, "a", "b"), os.path.join(locked, "a"), os.strerror(errno.EACCES)))
        self.assertEqual(os.listdir(locked), [])

    def test_names_that_clash_are_refused_before_anything_is_written(self):
        twin = os.path.join(fresh_folder("batch-twin"), "good.fits")
        shutil.copy(SAMPLE, twin)
        out = fresh_folder("batch-clash")
        code, stdout, err = run("load", self.one, self.good, twin, "--out-dir", out)
        self.assertEqual((code, stdout), (2, ""))
        self.assertIn("%s and %s would both be %s; nothing was written" % (
            self.good, twin, os.path.join(out, "good-page1.png")), err)
        self.assertEqual(files_in(out), [])
        # A file of the name a page would take, even one page among several.
        with open(os.path.join(out, "good-page3.png"), "w") as f:
            f.write("older")
        code, stdout, err = run("load", self.one, self.good, "--out-dir", out, "--page", "all")
        self.assertEqual((code, stdout), (1, ""))
        self.assertIn("%s exists; nothing was written" % os.path.join(out, "good-page3.png"), err)
        self.assertEqual(files_in(out), ["good-page3.png"])
        with open(os.path.join(out, "good-page3.png")) as f:
            self.assertEqual(f.read(), "older")


    def test_the_lines_of_a_run(self):
        """A failure's line is followed by what a load of that file alone prints after its
        sentence; the summary counts files and clashes as they are."""
        table = os.path.join(self.inputs, "table.fits")
        fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns(
            [fits.Column(name="A", format="J", array=np.arange(3))])]).writeto(table)
        code, _, err = run("info", table)
        self.assertEqual(code, 1)
        self.assertNotIn("imcopy", err)  # unit lines to see, but no command
        out = fresh_folder("batch-lines")
        hidden = os.path.join(self.inputs, ".fits")
        shutil.copy(self.one, hidden)
        cases = [  # inputs, --out-dir, exit code, standard output, standard error
            ([self.text], out, 1, "0 pictures written into {o}; 1 of 1 file failed\n",
             "quorril-fits: {t}: not a FITS file (its first card is not SIMPLE = T).\n"),
            ([table, self.one], out, 1,
             "{one}: {o}/one-page1.png\n1 picture written into {o}; 1 of 2 files failed\n",
             run("load", table, work("alone.png"))[2]),
            ([self.one], out + "/", 0,
             "{one}: {o}/one-page1.png\n1 picture written into {o}/ from 1 file\n", ""),
            # A name that is all ending keeps it: the picture is not named "-page1.png".
            ([hidden], out, 0, "{h}: {o}/.fits-page1.png\n1 picture written into {o} from 1 file\n",
             ""),
        ]
        for inputs, out_dir, expected_code, stdout, err_words in cases:
            with self.subTest(inputs=inputs, out_dir=out_dir):
                shutil.rmtree(out)
                os.makedirs(out)
                names = dict(o=out, t=self.text, one=self.one, table=table, h=hidden)
                code, got_out, err = run("load", *inputs, "--out-dir", out_dir)
                self.assertEqual((code, got_out), (expected_code, stdout.format(**names)))
                if inputs[0] == table:  # a sentence, and the lines of the units it names
                    self.assertEqual(err, err_words)
                    self.assertIn("only tables.\n  [0] ", err)
                else:
                    self.assertIn(err_words.format(**names), err)
                    self.assertEqual(len(err.splitlines()), 1 if err_words else 0, err)
        # Clashes: the first said, and how many more there are.
        twins = []
        for n in range(3):
            twins.append(os.path.join(fresh_folder("batch-twin-%d" % n), "good.fits"))
            shutil.copy(SAMPLE, twins[-1])
        code, got_out, err = run("load", *twins, "--out-dir", out)
        self.assertEqual((code, got_out), (2, ""))
        self.assertEqual(err, "quorril-fits: %s and %s would both be %s; nothing was written: "
                              "convert files of one name into folders of their own.\n"
                         % (twins[0], twins[1], os.path.join(out, "good-page1.png")))
        for name in ("good-page1.png", "one-page1.png"):
            with open(os.path.join(out, name), "w") as f:
                f.write("older")
        # Names given twice come before files that exist (the two made above).
        code, got_out, err = run("load", self.one, *twins[:2], "--out-dir", out)
        self.assertEqual((code, got_out), (2, ""))
        self.assertIn("%s and %s would both be %s (and 2 more); nothing was written"
                      % (twins[0], twins[1], os.path.join(out, "good-page1.png")), err)
        code, got_out, err = run("load", self.good, self.one, "--out-dir", out)
        self.assertEqual((code, got_out), (1, ""))
        self.assertEqual(err, "quorril-fits: %s exists (and 1 more); nothing was written: "
                              "quorril-fits puts no picture over a file in --out-dir, so remove "
                              "it or choose another folder.\n" % os.path.join(out, "good-page1.png"))
        # A line break in a name is no break of the line that reports the file.
        broken = os.path.join(self.inputs, "line\nbreak.fits")
        shutil.copy(SAMPLE, broken)
        shutil.rmtree(out)
        os.makedirs(out)
        code, got_out, err = run("load", broken, "--out-dir", out, "--page", "all")
        self.assertEqual(code, 1)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("quorril-fits: %s: page 3 has 32-bit samples"
                                       % broken.replace("\n", " ")), err)
        self.assertTrue(err.endswith("; 2 of its 3 pictures were written.\n"), err)
        self.assertEqual(len(files_in(out)), 2)
        # A link that leads nowhere is a file of that name too: nothing is made through it.
        shutil.rmtree(out)
        os.makedirs(out)
        os.symlink("nowhere.png", os.path.join(out, "one-page1.png"))
        code, got_out, err = run("load", self.one, "--out-dir", out)
        self.assertEqual((code, got_out), (1, ""))
        self.assertIn("%s exists; nothing was written" % os.path.join(out, "one-page1.png"), err)
        self.assertEqual(files_in(out), ["one-page1.png"])


def write_pgm(path, values):
    host_run.write_pgm(path, values, comment=b"# made by host_tests\n")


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
        cases = [  # input, its values, BITPIX
            ("in16.png", self.values, 16),
            ("in16.pgm", self.values, 16),
            ("in8.tif", values8, 8),
        ]
        for name, values, bitpix in cases:
            with self.subTest(name):
                stem, ext = os.path.splitext(name)
                code, out, err = run("save", work(name), work(stem + ".fits"))
                self.assertEqual((code, err), (0, ""))
                with fits.open(work(stem + ".fits")) as hdul:
                    self.assertEqual(hdul[0].header["BITPIX"], bitpix)
                    # The picture's own values (16 bits with BZERO = 32768), the bottom row
                    # stored first.
                    self.assertTrue(np.array_equal(hdul[0].data.astype(np.int64),
                                                   np.flipud(values).astype(np.int64)))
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
        # Depths that cannot hold the samples name those that can.
        wide = np.array([[-1, 0, 300], [7, 70000, 5]], np.int32)
        Image.fromarray(wide).save(work("wide32.tif"))
        self.assertTrue(np.array_equal(picture(work("wide32.tif")), wide))
        cases += [
            (("in16.png", "depth8.fits", "--bits", "8"), 1, "{p} has samples from 0 to 65535, "
             "which 8 bits cannot hold; use --bits 16 or --bits 32.\n"),
            (("wide32.tif", "depth16.fits", "--bits", "16"), 1, "{p} has samples from -1 to 70000, "
             "which 16 bits cannot hold (0 to 65535); use --bits 32.\n"),
        ]
        for (src, dst, *more), expected_code, words in cases:
            with self.subTest(src=src, more=more):
                before = files_in(WORKDIR)
                code, out, err = run("save", work(src), work(dst), *more)
                self.assertEqual(code, expected_code, err)
                self.assertIn(words.format(p=work(src)), err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(files_in(WORKDIR), before)


def main():
    global PROGRAM, SAMPLE, WORKDIR, SANITIZED
    group, PROGRAM, SAMPLE, WORKDIR = sys.argv[1:5]
    SANITIZED = "--sanitized" in sys.argv[5:]
    host_run.run_group(WORKDIR, {"info": Info, "load": Load, "save": Save, "batch": Batch},
                       group)


if __name__ == "__main__":
    main()
