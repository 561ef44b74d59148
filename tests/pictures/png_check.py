"""The parallel PNG encoder, read back by independent readers.

    png_check.py PNG_TOOL WORKDIR

Each picture is written by png_tool and read with Pillow (every sample must come back);
its chunks are walked here and their CRCs checked with Python's zlib, and the joined IDAT
data inflated whole, which checks the stream's Adler-32. The default mode's files keep to
their bounds against Pillow's own PNG writer at its defaults (zlib level 6, each row's
filter by least sum of magnitudes, as libpng's defaults): at most 5 % larger on sky
pictures, 25 % on smooth ones. Run with Debian's python3.
"""
import io
import os
import struct
import subprocess
import sys
import unittest
import zlib

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import other_user  # noqa: E402

TOOL = WORKDIR = None


def sky(rng, shape, dtype, background, noise):
    image = rng.normal(background, noise, shape)
    image[rng.uniform(size=shape) < 0.002] = np.iinfo(dtype).max  # saturated stars
    return np.clip(np.rint(image), 0, np.iinfo(dtype).max).astype(dtype)


def smooth(shape, dtype):
    y, x = np.mgrid[0:shape[0], 0:shape[1]]
    field = 0.5 + 0.4 * np.sin(x / (3 + shape[1] / 7)) * np.cos(y / (3 + shape[0] / 5))
    return np.rint(field * np.iinfo(dtype).max).astype(dtype)


def cases():
    rng = np.random.RandomState(22)
    u8, u16 = np.uint8, np.uint16
    return [
        # name, picture, mode, threads
        ("8-bit sky", sky(rng, (200, 300), u8, 30, 4), "balanced", 4),
        # 131 rows a group: 6 groups in waves of 4 (2 threads)
        ("16-bit sky over two waves", sky(rng, (700, 1000), u16, 1000, 25), "balanced", 2),
        # 24 groups through 4 slots: the rows come faster than two threads compress them,
        # so each slot is filled again only after its group is written.
        ("many groups, few threads", sky(rng, (6144, 1024), u8, 40, 6), "balanced", 2),
        ("16-bit smooth", smooth((900, 600), u16), "balanced", 4),
        ("8-bit smooth", smooth((1200, 700), u8), "balanced", 3),
        ("one column", rng.randint(0, 256, (5000, 1)).astype(u8), "balanced", 2),
        ("one row longer than a group", sky(rng, (1, 140000), u16, 500, 9), "balanced", 2),
        ("three columns, two groups", rng.randint(0, 256, (100000, 3)).astype(u8), "fast", 2),
        ("rows longer than a group, one a group", sky(rng, (5, 131073), u16, 900, 30),
         "balanced", 2),
        ("fast, 16 bits", sky(rng, (300, 257), u16, 1000, 25), "fast", 3),
        ("small: every row filter", np.vstack([smooth((150, 211), u16),
                                               sky(rng, (150, 211), u16, 2000, 40)]),
         "small", 1),
        ("small, 8 bits", np.vstack([smooth((100, 333), u8), sky(rng, (100, 333), u8, 100, 9)]),
         "small", 2),
        ("the extremes", np.array([[0, 65535, 1, 65534], [65535, 0, 32768, 255]], u16),
         "balanced", 8),
    ]


# The size bounds of the default mode, over Pillow's file.
SIZE_BOUNDS = {"8-bit sky": 1.05, "16-bit sky over two waves": 1.05, "16-bit smooth": 1.25,
               "8-bit smooth": 1.25}


def pillow_size(picture):
    out = io.BytesIO()
    Image.fromarray(picture).save(out, "PNG")
    return len(out.getvalue())


def write(picture, mode, threads, name="out.png", refuse_after=None):
    samples = os.path.join(WORKDIR, "samples.raw")
    out = os.path.join(WORKDIR, name)
    picture.tofile(samples)  # machine order, as the host holds rows
    h, w = picture.shape
    args = [TOOL, samples, str(w), str(h), str(picture.dtype.itemsize * 8), mode, str(threads),
            out]
    if refuse_after is not None:
        args.append(str(refuse_after))
    return subprocess.run(args).returncode, out


def chunks(data):
    """The file's chunks as (type, body), each CRC checked."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, found = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), "CRC of %s" % kind
        found.append((kind, body))
        at += 12 + length
    return found


class ParallelPngReadsBack(unittest.TestCase):
    def test_pictures(self):
        for name, picture, mode, threads in cases():
            with self.subTest(picture=name):
                code, path = write(picture, mode, threads)
                self.assertEqual(code, 0)
                with open(path, "rb") as f:
                    found = chunks(f.read())
                kinds = [k for k, _ in found]
                self.assertEqual((kinds[0], kinds[-1]), (b"IHDR", b"IEND"))
                self.assertEqual(set(kinds[1:-1]), {b"IDAT"})
                h, w = picture.shape
                rows = zlib.decompress(b"".join(b for k, b in found if k == b"IDAT"))
                self.assertEqual(len(rows), h * (1 + w * picture.dtype.itemsize))
                filters = set(rows[::1 + w * picture.dtype.itemsize])
                self.assertTrue(filters <= set(range(5)))
                if mode == "small":
                    self.assertGreater(len(filters), 1)  # chosen row by row
                back = np.array(Image.open(path))
                self.assertEqual(back.shape, picture.shape)
                self.assertTrue(np.array_equal(back.astype(np.int64), picture.astype(np.int64)))
                if name in SIZE_BOUNDS:
                    self.assertLessEqual(os.path.getsize(path),
                                         SIZE_BOUNDS[name] * pillow_size(picture))

    def test_without_helper_threads_the_calling_thread_compresses(self):
        """A process that may start no thread (a limit of one process for its user, as
        nobody when run as root) still writes the whole picture."""
        picture = sky(np.random.RandomState(3), (700, 1000), np.uint16, 1000, 25)
        # As root, another user runs a copy of the tool, in a folder that user reaches.
        stage = other_user.Stage(WORKDIR, "no-threads") if os.geteuid() == 0 else None
        folder = stage.mkdir("work", 0o777) if stage else os.path.join(WORKDIR, "no-threads")
        os.makedirs(folder, exist_ok=True)
        samples, out = os.path.join(folder, "samples.raw"), os.path.join(folder, "out.png")
        picture.tofile(samples)
        os.chmod(samples, 0o644)
        tool = stage.program(TOOL) if stage else TOOL
        user = other_user.as_user([]) if stage else []
        # LeakSanitizer stops the process with a thread of its own at exit, and waits
        # forever when none can start: leaks are looked for in the other cases.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        done = subprocess.run(user + ["prlimit", "--nproc=1", tool, samples, "1000", "700", "16",
                                      "balanced", "4", out], capture_output=True, env=env,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(np.array_equal(np.array(Image.open(out)).astype(np.int64),
                                       picture.astype(np.int64)))

    def test_a_refusing_sink_fails_the_writing(self):
        picture = sky(np.random.RandomState(1), (700, 1000), np.uint16, 1000, 25)
        for refuse_after in (0, 8, 40, 500000):
            with self.subTest(refuse_after=refuse_after):
                code, _ = write(picture, "balanced", 2, "refused.png", refuse_after)
                self.assertEqual(code, 1)


if __name__ == "__main__":
    TOOL, WORKDIR = sys.argv[1], sys.argv[2]
    os.makedirs(WORKDIR, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
