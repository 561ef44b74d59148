"""What the host's end-to-end scripts share: emptied scratch folders, the stage of the runs
as another user, and running the group of cases that the command line names."""
import os
import shutil
import struct
import sys
import unittest
import zlib

import numpy as np

import other_user

_stages = {}


def fresh_folder(path):
    """path, emptied: removed with all it holds, then made again."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def stage(workdir):
    """The stage in workdir that another user's runs use, made at its first use."""
    if workdir not in _stages:
        _stages[workdir] = other_user.Stage(workdir)
    return _stages[workdir]


def write_pgm(path, values, comment=b""):
    """A binary PGM from its definition: the header (with comment, whole lines of it,
    after the magic number), then the samples (16-bit: high byte first)."""
    maxval = 255 if values.dtype == np.uint8 else 65535
    with open(path, "wb") as f:
        f.write(b"P5\n%s%d %d\n%d\n" % (comment, values.shape[1], values.shape[0], maxval))
        f.write(values.astype(">u1" if maxval == 255 else ">u2").tobytes())


def png_chunk(kind, data):
    """A PNG chunk: its length, kind, data and CRC."""
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def run_group(workdir, classes, group, chosen=lambda suite: suite):
    """Runs, in workdir emptied first, the cases of the class that group names in classes
    (those that chosen keeps) and exits 0 when all of them pass, else 1."""
    fresh_folder(workdir)
    suite = chosen(unittest.defaultTestLoader.loadTestsFromTestCase(classes[group]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
