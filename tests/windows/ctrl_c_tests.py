"""Ctrl-C to quorril-fits.exe under Wine, in the middle of a save and of a load: the scratch
file beside OUT goes, OUT is left as it was (missing, or its older bytes), and the program
ends as Windows ends one by Ctrl-C, saying what it did not write.

    ctrl_c_tests.py WINDOWS_PROGRAM WORKDIR

Wine turns SIGINT to the program's process into the console's CTRL_C_EVENT, which reaches
the program's SetConsoleCtrlHandler handler as a Ctrl-C typed at its console would. The
signal is sent once the scratch file is seen, while the picture (32 MiB) is written.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np
from astropy.io import fits

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import host_run  # noqa: E402

PROGRAM = WORKDIR = None
SCRATCH_MARK = ".quorril-fits-"
# STATUS_CONTROL_C_EXIT, 0xC000013A: Wine gives its low byte to the Unix parent.
ENDED_BY_CTRL_C = 0xC000013A & 0xFF


def work(*names):
    return os.path.join(WORKDIR, *names)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class CtrlC(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        values = (np.arange(4000 * 4000, dtype=np.int64) % 65521).reshape(4000, 4000)
        host_run.write_pgm(work("in.pgm"), values.astype(np.uint16))
        fits.PrimaryHDU(values.astype(np.int16)).writeto(work("in.fits"))

    def interrupted(self, *args, out):
        """The program run with args, which write out, and sent SIGINT once its scratch
        file beside out appears: its exit code and standard error."""
        folder = os.path.dirname(out)
        with tempfile.TemporaryFile() as err:
            process = subprocess.Popen([PROGRAM, *args], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=err)
            deadline = time.time() + 30
            while not any(SCRATCH_MARK in n for n in os.listdir(folder)):
                self.assertIsNone(process.poll(), "the program ended before it wrote")
                self.assertLess(time.time(), deadline, "the program never wrote")
                time.sleep(0.002)
            process.send_signal(signal.SIGINT)
            code = process.wait(timeout=30)
            err.seek(0)
            return code, err.read().decode()

    def test_a_save_stopped_by_ctrl_c_leaves_the_older_out(self):
        out = os.path.join(host_run.fresh_folder(work("save")), "older.fits")
        with open(out, "wb") as f:
            f.write(b"older")
        code, err = self.interrupted("save", work("in.pgm"), out, out=out)
        self.assertEqual((code, err), (ENDED_BY_CTRL_C,
                                       "quorril-fits: interrupted; %s was not written.\n" % out))
        self.assertEqual(os.listdir(work("save")), ["older.fits"])
        self.assertEqual(read_bytes(out), b"older")

    def test_a_load_stopped_by_ctrl_c_leaves_no_out(self):
        out = os.path.join(host_run.fresh_folder(work("load")), "page.pgm")
        code, err = self.interrupted("load", work("in.fits"), out, out=out)
        self.assertEqual((code, err), (ENDED_BY_CTRL_C,
                                       "quorril-fits: interrupted; %s was not written.\n" % out))
        self.assertEqual(os.listdir(work("load")), [])


def main():
    global PROGRAM, WORKDIR
    PROGRAM, WORKDIR = os.path.abspath(sys.argv[1]), sys.argv[2]
    host_run.run_group(WORKDIR, {"ctrl_c": CtrlC}, "ctrl_c")


if __name__ == "__main__":
    main()
