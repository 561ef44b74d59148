"""quorril-fits under faults and hostile inputs: what it writes is whole or nothing, an older
OUT survives every failure, and no input makes it block, crash or take memory it was not
given data for.

    output_tests.py GROUP PROGRAM SAMPLE SHIM WORKDIR [--sanitized]

GROUP is faults, files, kills or inputs. SHIM is the test build's fault shim (loaded with
LD_PRELOAD; fault_shim.c says what it does). --sanitized: the program runs under ASan,
whose shadow memory makes peak memory meaningless, so bounds on it are not checked.
Pictures are made by Pillow and numpy, FITS files by astropy; hostile files are written
here byte by byte from their formats' definitions.
"""
import errno
import json
import os
import pty
import re
import select
import shlex
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

import numpy as np
from astropy.io import fits
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import host_run  # noqa: E402
from host_run import png_chunk, write_pgm  # noqa: E402
import other_user  # noqa: E402
from preload import preloadable  # noqa: E402

PROGRAM = SAMPLE = SHIM = WORKDIR = None
SANITIZED = False
STAGED_SHIM = None  # the stage's copy of the shim
# What the program's process holds before any work of its own, left out of the bounds on peak
# memory: nothing here; under Wine (tests/windows/host_suites.py), Wine's own libraries.
MEMORY_BASE_KIB = 0

NO_SPACE = os.strerror(errno.ENOSPC)
TOO_LARGE = os.strerror(errno.EFBIG)
IO_ERROR = os.strerror(errno.EIO)
# Words that only a scratch file's name holds.
SCRATCH_MARK = ".quorril-fits-"


def work(*names):
    return os.path.join(WORKDIR, *names)


def folder(name):
    path = work(name)
    os.makedirs(path, exist_ok=True)
    return path


def stage():
    return host_run.stage(WORKDIR)


def run(*args, env=None, preexec=None, timeout=30, as_nobody=False, groups=None, program=None,
        cwd=None):
    """Exit code (negative: the signal that ended it), standard output and standard error
    of one run of the program, with TMPDIR a folder of the test's own. as_nobody: as the
    user 65534, in the supplementary groups given, with the stage's copies of the program
    and the shim, wherever named, and a TMPDIR there."""
    command = [program or PROGRAM, *args]
    environment = dict(os.environ, **(env or {}))
    if as_nobody:
        command = other_user.as_user([reachable(a) for a in command], groups=groups)
        environment = {k: reachable(v) for k, v in environment.items()}
        if not os.path.isdir(stage().path("tmp")):
            stage().mkdir("tmp", 0o1777)
        environment.setdefault("TMPDIR", stage().path("tmp"))
    environment.setdefault("TMPDIR", folder("tmp"))
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=environment, preexec_fn=preexec, cwd=cwd)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError("%s did not end within %d s" % (" ".join(args), timeout))
    return process.returncode, out.decode(), err.decode()


def run_measured(*args, timeout=30):
    """Exit code, standard error and peak resident memory in KiB of one run. GNU time
    measures it: a child forked by this test would count this test's memory as its own."""
    report = work("peak.txt")
    code, _, err = run("-o", report, "-f", "%M", PROGRAM, *args, timeout=timeout,
                       program="/usr/bin/time")
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return code, err, peak


def reachable(word):
    """word with the program and the shim, wherever it names them, replaced by the stage's
    copies, which another user reaches (the shim's where LD_PRELOAD can name it)."""
    global STAGED_SHIM
    if SHIM in word:
        STAGED_SHIM = STAGED_SHIM or preloadable(stage().copy(SHIM, mode=0o755))
        word = word.replace(SHIM, STAGED_SHIM)
    return stage().program(PROGRAM) if word == PROGRAM else word.replace(
        "=" + PROGRAM, "=" + stage().program(PROGRAM))


def unprivileged():
    """Whether the cases that need a user who is not root run as the user 65534: they do
    when this suite runs as root."""
    return os.geteuid() == 0


def users_folder(name, mode=0o755):
    """A fresh folder for the files of a case that may run as another user: in the stage,
    which that user reaches, when it does."""
    if unprivileged():
        return stage().mkdir(name, mode)
    path = work(name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    os.chmod(path, mode)
    return path


def users_input(path, name=None):
    """An input of a case that may run as another user, where that user reads it."""
    if not unprivileged():
        return path
    return stage().copy(path, name)


def with_shim(**settings):
    env = {"LD_PRELOAD": SHIM}
    env.update({"SHIM_" + k.upper(): str(v) for k, v in settings.items()})
    # An ASan program wants its runtime first among the loaded libraries; the shim is not one.
    env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def shim_counts(*args, env=None):
    path = work("counts.txt")
    code, out, err = run(*args, env=with_shim(counts=path, **(env or {})))
    assert code == 0, err
    with open(path) as f:
        return {k: int(v) for k, v in (line.split() for line in f)}


def listing(*folders):
    return {f: sorted(os.listdir(f)) for f in folders}


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def ramp(height, width, dtype=np.uint16):
    """Samples that differ along both axes and compress quickly."""
    rows = np.arange(height, dtype=np.int64)[:, None] * 7
    cols = np.arange(width, dtype=np.int64)[None, :] * 3
    return ((rows + cols) % (np.iinfo(dtype).max + 1)).astype(dtype)


def on_terminal(args, env, awaited, interrupt):
    """The program run on a terminal of its own and, once the terminal shows `awaited`,
    interrupted by interrupt(pid, terminal). What the terminal showed and the exit code
    (negative: the signal that ended it); fails when it was never interrupted."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.execve(PROGRAM, [PROGRAM, *args], env)
    shown = b""
    interrupted = False
    deadline = time.time() + 20
    while time.time() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.05)
        if ready:
            try:
                data = os.read(terminal, 4096)
            except OSError:
                break
            if not data:
                break
            shown += data
        if not interrupted and awaited in shown:
            interrupt(pid, terminal)
            interrupted = True
    _, status = os.waitpid(pid, 0)
    os.close(terminal)
    assert interrupted, shown
    return shown, os.waitstatus_to_exitcode(status)


def read_until_closed(terminal):
    """What a terminal's leader reads until the other end is closed."""
    shown = b""
    while True:
        try:
            data = os.read(terminal, 4096)
        except OSError:  # the terminal's other end closed
            break
        if not data:
            break
        shown += data
    return shown


def on_terminal_to_its_end(args, env):
    """The program run on a terminal of its own to its end: what the terminal showed, and
    the exit code."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.execve(PROGRAM, [PROGRAM, *args], env)
    shown = read_until_closed(terminal)
    _, status = os.waitpid(pid, 0)
    os.close(terminal)
    return shown.decode(), os.waitstatus_to_exitcode(status)


def screen_of(shown):
    """The lines a terminal is left showing: a carriage return goes back to the start of
    the line, ESC [K clears the rest of it, a line feed (after the terminal's own carriage
    return) starts the next line."""
    lines, line, column = [], [], 0
    shown = shown.replace("\r\n", "\n")
    k = 0
    while k < len(shown):
        if shown.startswith("\033[K", k):
            del line[column:]
            k += 3
            continue
        c = shown[k]
        k += 1
        if c == "\r":
            column = 0
        elif c == "\n":
            lines.append("".join(line))
            line, column = [], 0
        else:
            line[column:column + 1] = [c]
            column += 1
    return lines + (["".join(line)] if line else [])


def processes_naming(word):
    """The processes whose command line holds word."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if word.encode() in f.read():
                    found.append(int(pid))
        except (OSError, ValueError):
            continue
    return found


class Faults(unittest.TestCase):
    """A full disk, a file size limit, a failing device: each write, store and close that
    the program makes fails in turn. Every run exits 1 with the system's reason and OUT's
    name, leaves no scratch file and an older OUT byte for byte as it was."""

    @classmethod
    def setUpClass(cls):
        write_pgm(work("in.pgm"), ramp(150, 200))
        Image.fromarray(ramp(40, 60)).save(work("in.png"))
        # 16 bands of rows: the writes of a PGM to standard output.
        fits.PrimaryHDU(ramp(1024, 2048)).writeto(work("in-16.fits"), overwrite=True)
        # Rows of 70 bytes and a fill of 10: the kernel gathers them and stores the last of
        # them only when the file is closed, whose result the filter does not use.
        write_pgm(work("narrow.pgm"), ramp(41, 70, np.uint8))

    def older_out(self, name):
        """OUT, alone in a folder of its own, holding what an older run left."""
        shutil.rmtree(work("out"), ignore_errors=True)
        out = os.path.join(folder("out"), name)
        with open(out, "wb") as f:
            f.write(b"older contents")
        return out

    def assert_failed_cleanly(self, code, err, out, reason):
        self.assertEqual(code, 1, err)
        self.assertIn(reason, err)
        # OUT's name, or, when the rows of the input did not fit there, the spill's folder.
        self.assertTrue(out in err or work("tmp") in err, err)
        self.assertNotIn(SCRATCH_MARK, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertEqual(read_bytes(out), b"older contents")
        self.assertEqual(listing(work("out"), work("tmp")),
                         {work("out"): [os.path.basename(out)], work("tmp"): []})

    def conversions(self):
        return [  # the command's files before OUT, OUT's name, options
            (("save", work("in.pgm")), "saved.fits", ()),
            (("save", work("in.png")), "saved-png.fits", ()),
            (("save", work("narrow.pgm")), "saved-narrow.fits", ()),
            (("load", SAMPLE), "page.png", ()),
            (("load", SAMPLE), "page.tif", ("--page", "3")),
            (("load", SAMPLE), "page.pgm", ("--top-down",)),
            (("load", SAMPLE), "preview.png", ("--page", "3", "--stretch", "percentile")),
        ]

    def test_every_write_fails_in_turn_as_on_a_full_disk(self):
        for first, name, options in self.conversions():
            writes = shim_counts(*first, work("clean-" + name), *options)["writes"]
            self.assertGreater(writes, 0)
            for n in range(1, writes + 1):
                with self.subTest(name=name, write=n):
                    out = self.older_out(name)
                    code, _, err = run(*first, out, *options, env=with_shim(fail_write=n))
                    self.assert_failed_cleanly(code, err, out, NO_SPACE)

    def test_writes_that_store_nothing_are_a_full_disk(self):
        """A write that stores nothing and says no error, from the first write or a later
        one: no device takes more, and the run fails as on a full disk."""
        for first, name, options in self.conversions():
            for n in (1, 2):
                with self.subTest(name=name, write=n):
                    out = self.older_out(name)
                    code, _, err = run(*first, out, *options, env=with_shim(zero_write=n))
                    self.assert_failed_cleanly(code, err, out, NO_SPACE)

    def test_every_positioned_read_fails_in_turn(self):
        """A read of the input (a picture's header or rows) or of the rows kept aside in a
        scratch file (a PNG's, which the filter asks for bottom first; a load's, which come
        bottom first) that fails: the run fails cleanly and says the system's reason or the
        scratch file, never that the picture is damaged, and never gives wrong rows."""
        read_back = "its rows cannot be read back from the scratch file"
        for first, name, options in self.conversions():
            preads = shim_counts(*first, work("clean-" + name), *options)["preads"]
            for n in range(1, preads + 1):
                with self.subTest(name=name, read=n):
                    out = self.older_out(name)
                    code, _, err = run(*first, out, *options, env=with_shim(fail_pread=n))
                    # The input's name and the system's reason; or the rows kept aside, of
                    # the input (a save) or of OUT (a load).
                    self.assertEqual(code, 1, err)
                    self.assertTrue(err.startswith("quorril-fits: %s cannot " % first[1]) or
                                    err.startswith("quorril-fits: %s cannot " % out), err)
                    self.assertTrue(IO_ERROR in err or read_back in err, err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertEqual(read_bytes(out), b"older contents")
                    self.assertEqual(listing(work("out"), work("tmp")),
                                     {work("out"): [os.path.basename(out)], work("tmp"): []})

    def test_interrupted_and_partial_writes_are_gone_on_with(self):
        """Each write interrupted once (EINTR) and then storing half of what it is given:
        the output is the clean run's, byte for byte."""
        for first, name, options in self.conversions():
            with self.subTest(name):
                clean = work("clean-" + name)
                self.assertEqual(run(*first, clean, *options)[0], 0)
                out = self.older_out(name)
                code, _, err = run(*first, out, *options, env=with_shim(partial_writes=1))
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(read_bytes(out), read_bytes(clean))

    def test_a_file_size_limit_gives_efbig_not_a_signal(self):
        # The limit, in bytes, is below every output's size; SIGXFSZ is left at its default,
        # which ends a program that does not ignore it.
        def limit():
            import resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
        for first, name, options in self.conversions():
            with self.subTest(name):
                out = self.older_out(name)
                code, _, err = run(*first, out, *options, preexec=limit)
                self.assert_failed_cleanly(code, err, out, TOO_LARGE)

    def test_a_failed_store_of_the_file_fails_the_run(self):
        for first, name, options in self.conversions():
            with self.subTest(name):
                out = self.older_out(name)
                code, _, err = run(*first, out, *options, env=with_shim(fail_fsync=1))
                self.assert_failed_cleanly(code, err, out, IO_ERROR)
                self.assertTrue(err.endswith("; the older %s is left as it was.\n" % out), err)
        # A new OUT: nothing older to speak of, and nothing left.
        first, name, options = self.conversions()[0]
        out = work("out", "new-" + name)
        code, _, err = run(*first, out, *options, env=with_shim(fail_fsync=1))
        self.assertEqual((code, err), (1, "quorril-fits: %s cannot be written: %s.\n" % (out, IO_ERROR)))
        self.assertFalse(os.path.exists(out))

    def test_systems_without_unnamed_files_or_folder_stores(self):
        """Unnamed scratch files refused in each of the ways systems refuse them: a named
        one is used. A folder that cannot be stored on demand (EINVAL) need not be; a file
        that says so is not stored, which fails the run."""
        first, name, options = self.conversions()[0]
        clean = work("clean-" + name)
        self.assertEqual(run(*first, clean, *options)[0], 0)
        cases = [  # the shim's settings, whether the run succeeds
            (dict(no_tmpfile=1, tmpfile_errno=errno.EOPNOTSUPP), True),
            (dict(no_tmpfile=1, tmpfile_errno=errno.EISDIR), True),
            (dict(no_tmpfile=1, tmpfile_errno=errno.EINVAL), True),
            (dict(fail_fsync=2, fsync_errno=errno.EINVAL), True),
            (dict(fail_fsync=1, fsync_errno=errno.EINVAL), False),
        ]
        for settings, stored in cases:
            with self.subTest(settings):
                out = self.older_out(name)
                code, _, err = run(*first, out, *options, env=with_shim(**settings))
                if stored:
                    self.assertEqual((code, err), (0, ""))
                    self.assertEqual(read_bytes(out), read_bytes(clean))
                    self.assertEqual(os.listdir(work("out")), [name])
                else:
                    self.assert_failed_cleanly(code, err, out, os.strerror(errno.EINVAL))

    def test_a_failed_store_of_the_folder_is_reported_after_the_rename(self):
        first, name, options = self.conversions()[0]
        clean = work("clean-" + name)
        self.assertEqual(run(*first, clean, *options)[0], 0)
        out = self.older_out(name)
        code, _, err = run(*first, out, *options, env=with_shim(fail_fsync=2))
        self.assertEqual(code, 1, err)
        self.assertIn(IO_ERROR, err)
        self.assertIn("its folder could not be stored", err)
        # OUT is already the new file, whole: the older one cannot be kept at this point.
        self.assertEqual(read_bytes(out), read_bytes(clean))

    def test_failed_closes_fail_the_run_or_change_nothing(self):
        """A close that fails after the data were stored and checked is harmless; the
        program may then succeed, with exactly the clean run's output."""
        for first, name, options in self.conversions():
            clean = work("clean-" + name)
            closes = shim_counts(*first, clean, *options)["closes"]
            for n in range(1, closes + 1):
                with self.subTest(name=name, close=n):
                    out = self.older_out(name)
                    code, _, err = run(*first, out, *options, env=with_shim(fail_close=n))
                    if code == 0:
                        self.assertEqual(read_bytes(out), read_bytes(clean))
                    else:
                        self.assert_failed_cleanly(code, err, out, IO_ERROR)

    def test_faults_in_the_files_of_many(self):
        """Each file of a conversion of many fails at its n-th write or its first store, in
        its own process: exit 1, no scratch file, and only whole pictures in DIR."""
        inputs = folder("many-in")
        for name in ("a", "b", "c"):
            fits.PrimaryHDU(ramp(60, 80)).writeto(os.path.join(inputs, name + ".fits"),
                                                 overwrite=True)
        files = [os.path.join(inputs, n + ".fits") for n in ("a", "b", "c")]
        clean = folder("many-clean")
        shutil.rmtree(clean)
        os.makedirs(clean)
        self.assertEqual(run("load", *files, "--out-dir", clean, "--format", "tif")[0], 0)
        for fault in [{"fail_write": 1}, {"fail_write": 2}, {"fail_fsync": 1}]:
            with self.subTest(**fault):
                out = work("many-out")
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                code, _, err = run("load", *files, "--out-dir", out, "--format", "tif",
                                   env=with_shim(**fault))
                self.assertEqual(code, 1, err)
                self.assertIn(IO_ERROR if "fail_fsync" in fault else NO_SPACE, err)
                self.assertNotIn(SCRATCH_MARK, err)
                for name in os.listdir(out):
                    self.assertEqual(read_bytes(os.path.join(out, name)),
                                     read_bytes(os.path.join(clean, name)))
                self.assertEqual(os.listdir(work("tmp")), [])

    def test_a_folder_whose_renames_cannot_refuse_to_replace(self):
        """Without renames that refuse an existing name, a picture of many takes its name by
        a link, which refuses one as well: the same pictures, and no scratch file left."""
        inputs = folder("noreplace-in")
        files = []
        for name in ("a", "b"):
            files.append(os.path.join(inputs, name + ".fits"))
            fits.PrimaryHDU(ramp(30, 40)).writeto(files[-1], overwrite=True)
        clean, out = work("noreplace-clean"), work("noreplace-out")
        for where in (clean, out):
            shutil.rmtree(where, ignore_errors=True)
            os.makedirs(where)
        self.assertEqual(run("load", *files, "--out-dir", clean)[0], 0)
        for no_tmpfile in (0, 1):
            with self.subTest(no_tmpfile=no_tmpfile):
                for name in os.listdir(out):
                    os.remove(os.path.join(out, name))
                code, _, err = run("load", *files, "--out-dir", out,
                                   env=with_shim(no_rename_noreplace=1, no_tmpfile=no_tmpfile))
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(sorted(os.listdir(out)), sorted(os.listdir(clean)))
                for name in os.listdir(clean):
                    self.assertEqual(read_bytes(os.path.join(out, name)),
                                     read_bytes(os.path.join(clean, name)))

    def test_a_file_whose_process_cannot_start_yet_waits_for_one_to_end(self):
        """Out of processes while others run: the file waits for a process to end, and is
        converted then. Run as a user of its own (no other process of it counts) allowed
        two processes: the parent and one file's."""
        if os.geteuid() != 0:
            self.skipTest("only root runs the program as a user with no other process")
        files = []
        inputs = stage().mkdir("nproc-in")
        for name in ("p", "q", "r"):
            files.append(os.path.join(inputs, name + ".fits"))
            fits.PrimaryHDU(ramp(20, 30)).writeto(files[-1], overwrite=True)
            os.chmod(files[-1], 0o644)
        out = stage().mkdir("nproc-out", 0o777)
        user = other_user.as_user([stage().program(PROGRAM)], uid=other_user.idle_uid())
        code, stdout, err = run("prlimit", "--nproc=2", "--", *user, "load", *files,
                                "--out-dir", out, "--format", "tif", "--jobs", "3",
                                program="/usr/bin/env")
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(stdout.endswith("3 pictures written into %s from 3 files\n" % out), stdout)
        self.assertEqual(sorted(os.listdir(out)), ["p-page1.tif", "q-page1.tif", "r-page1.tif"])

    def test_a_full_disk_under_standard_output(self):
        """A picture sent to a file through standard output cannot be taken back: each
        failed write or store exits 1 and says the file holds no whole picture. (Top down,
        the rows need no spill file, so the failing writes are the picture's.)"""
        for fault, reason in [({"fail_write": 1}, NO_SPACE), ({"fail_write": 2}, NO_SPACE),
                              ({"fail_fsync": 1}, IO_ERROR)]:
            with self.subTest(**fault):
                with open(work("stdout.pgm"), "wb") as f:
                    process = subprocess.run([PROGRAM, "load", work("in-16.fits"), "-",
                                              "--format", "pgm", "--top-down"], stdout=f,
                                             stderr=subprocess.PIPE,
                                             env=dict(os.environ, TMPDIR=folder("tmp"),
                                                      **with_shim(**fault)))
                err = process.stderr.decode()
                self.assertEqual(process.returncode, 1, err)
                self.assertIn("standard output cannot be written: %s; what it took is not a "
                              "whole picture" % reason, err)

    def test_a_small_filesystem_that_fills_up(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a filesystem needs root")
        small = folder("small")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("this system does not let tmpfs be mounted: %s" % mounted.stderr)
        self.addCleanup(subprocess.run, ["umount", small])
        out = os.path.join(small, "older.fits")
        with open(out, "wb") as f:
            f.write(b"older contents")
        # The save takes 63,360 bytes (2880, 60,000 of rows, the fill); 20 KiB are taken.
        with open(os.path.join(small, "filler"), "wb") as f:
            f.write(b"\0" * 16384)
        code, _, err = run("save", work("in.pgm"), out)
        self.assertEqual(code, 1, err)
        self.assertIn(NO_SPACE, err)
        self.assertNotIn(SCRATCH_MARK, err)
        self.assertEqual(read_bytes(out), b"older contents")
        self.assertEqual(sorted(os.listdir(small)), ["filler", "older.fits"])


class Files(unittest.TestCase):
    """OUT replaced as cp would leave it: its mode and owner, links written through."""

    @classmethod
    def setUpClass(cls):
        write_pgm(work("in.pgm"), ramp(30, 40))
        cls.clean = work("clean.fits")
        code, _, err = run("save", work("in.pgm"), cls.clean)
        assert code == 0, err

    def test_an_older_out_keeps_its_mode_and_as_root_its_owner(self):
        # The set-user and set-group bits too, which a change of owner would clear.
        cases = [(0o600, None), (0o640, None), (0o6755, None), (0o604, (65534, 65534))]
        for mode, owner in cases:
            with self.subTest(mode=oct(mode), owner=owner):
                if owner and os.geteuid() != 0:
                    self.skipTest("only root gives a file to another owner")
                out = work("kept-%o.fits" % mode)
                with open(out, "wb") as f:
                    f.write(b"older")
                os.chmod(out, mode)
                if owner:
                    os.chown(out, *owner)
                code, _, err = run("save", work("in.pgm"), out)
                self.assertEqual(code, 0, err)
                info = os.stat(out)
                self.assertEqual(stat.S_IMODE(info.st_mode), mode)
                if owner:
                    self.assertEqual((info.st_uid, info.st_gid), owner)
                self.assertEqual(read_bytes(out), read_bytes(self.clean))

    def test_a_new_out_is_made_as_the_umask_says(self):
        out = work("new-umask.fits")
        code, _, err = run("save", work("in.pgm"), out, preexec=lambda: os.umask(0o027))
        self.assertEqual(code, 0, err)
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640)

    def test_a_symbolic_link_is_written_through(self):
        targets = folder("targets")
        links = folder("links")
        cases = [  # the links from OUT to the file, each relative to its own folder
            ("relative", ["../targets/relative.fits"]),
            ("absolute", [os.path.join(targets, "absolute.fits")]),
            ("chain", ["chain-step.fits", "../targets/chain.fits"]),
        ]
        for name, chain in cases:
            with self.subTest(name):
                target = os.path.join(targets, name + ".fits")
                with open(target, "wb") as f:
                    f.write(b"older")
                os.chmod(target, 0o600)
                out = os.path.join(links, name + ".fits")
                os.symlink(chain[0], out)
                if len(chain) > 1:
                    os.symlink(chain[1], os.path.join(links, chain[0]))
                before = listing(targets, links)
                code, _, err = run("save", work("in.pgm"), out)
                self.assertEqual(code, 0, err)
                self.assertTrue(os.path.islink(out))
                self.assertEqual(read_bytes(target), read_bytes(self.clean))
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
                self.assertEqual(listing(targets, links), before)

    def test_a_link_that_leads_nowhere_is_refused(self):
        out = work("dangling.fits")
        os.symlink("nowhere.fits", out)
        code, _, err = run("save", work("in.pgm"), out)
        self.assertEqual(code, 1)
        self.assertIn("%s cannot be written: it is a symbolic link to %s, which does not exist"
                      % (out, work("nowhere.fits")), err)
        self.assertFalse(os.path.exists(work("nowhere.fits")))

    def test_outs_that_are_no_file_to_replace(self):
        """A folder, or a link to the input: usage errors, and nothing is written."""
        os.makedirs(work("a-folder.fits"), exist_ok=True)
        os.makedirs(work("a-folder.png"), exist_ok=True)
        os.symlink(work("in.pgm"), work("to-input.fits"))
        shutil.copy(SAMPLE, work("sample-copy.fits"))
        os.symlink(work("sample-copy.fits"), work("to-sample.png"))
        before = listing(WORKDIR)
        cases = [  # the command, OUT, the message
            (("save", work("in.pgm")), "a-folder.fits", "%s is a folder; give the name of the file to write"),
            (("load", SAMPLE), "a-folder.png", "%s is a folder; give the name of the file to write"),
            (("save", work("in.pgm")), "to-input.fits", "%s is the input file; quorril-fits never writes "
                                                        "over its input"),
            (("load", work("sample-copy.fits")), "to-sample.png", "%s is the input file; quorril-fits "
                                                                  "never writes over its input"),
        ]
        for command, name, message in cases:
            with self.subTest(name):
                out = work(name)
                code, _, err = run(*command, out)
                self.assertEqual((code, err), (2, "quorril-fits: %s.\n" % (message % out)))
                self.assertEqual(listing(WORKDIR), before)
        self.assertEqual(read_bytes(work("sample-copy.fits")), read_bytes(SAMPLE))

    def test_an_older_out_this_user_may_not_write(self):
        """Refused and left alone, as cp refuses it, though its folder lets the user replace
        it; root replaces it, keeping its mode."""
        as_nobody = unprivileged()
        shared = users_folder("shared", 0o777)
        out = os.path.join(shared, "read-only.fits")
        with open(out, "wb") as f:
            f.write(b"older")
        os.chmod(out, 0o444)
        code, _, err = run("save", users_input(work("in.pgm")), out, as_nobody=as_nobody)
        self.assertEqual((code, err), (1, "quorril-fits: %s exists and cannot be written: %s; it "
                                          "is left as it was.\n" % (out, os.strerror(errno.EACCES))))
        self.assertEqual(read_bytes(out), b"older")
        self.assertEqual(os.listdir(shared), ["read-only.fits"])
        if os.geteuid() == 0:
            code, _, err = run("save", work("in.pgm"), out)
            self.assertEqual(code, 0, err)
            self.assertEqual(read_bytes(out), read_bytes(self.clean))
            self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o444)

    def test_an_older_out_of_another_user_in_a_sticky_folder(self):
        """Writable by all, but in a sticky folder, where only its owner may rename over it:
        refused before anything is written, not after the whole conversion. As root, which
        gives the file to the user 65533 and runs as 65534."""
        if os.geteuid() != 0:
            self.skipTest("only root gives a file to another user")
        shared = users_folder("sticky-shared", 0o1777)
        out = os.path.join(shared, "theirs.fits")
        with open(out, "wb") as f:
            f.write(b"older")
        os.chown(out, 65533, 65533)
        os.chmod(out, 0o666)
        counts = os.path.join(users_folder("counts-of-65534", 0o777), "counts.txt")
        # The shim set for the program alone, past setpriv (a program of another kind).
        shim = ["%s=%s" % item for item in with_shim(counts=counts).items()]
        code, _, err = run(*shim, PROGRAM, "save", users_input(work("in.pgm")), out,
                           as_nobody=True, program="/usr/bin/env")
        self.assertEqual((code, err), (1, "quorril-fits: %s exists and cannot be written: it "
                                          "belongs to another user in a sticky folder, where only "
                                          "its owner replaces it; it is left as it was.\n" % out))
        with open(counts) as f:
            self.assertEqual(dict(line.split() for line in f)["writes"], "0")
        self.assertEqual(read_bytes(out), b"older")
        self.assertEqual(os.listdir(shared), ["theirs.fits"])

    def test_where_the_scratch_file_goes(self):
        """Beside the file written: through a link, in the folder of the file the link leads
        to, which this user may write though the link's folder is not; for a bare OUT, in the
        current folder. As root, the user 65534 keeps an older OUT's group when a member."""
        as_nobody = unprivileged()
        owner = 65534 if as_nobody else os.geteuid()
        targets, links = users_folder("open-targets"), users_folder("locked-links")
        os.chown(targets, owner, -1)
        target = os.path.join(targets, "out.fits")
        with open(target, "wb") as f:
            f.write(b"older")
        os.chmod(target, 0o664)
        group = os.getgid()
        if as_nobody:
            group = 100  # a group of the run's own (setpriv --groups)
            os.chown(target, 65534, group)
        os.symlink("../open-targets/out.fits", os.path.join(links, "out.fits"))
        os.chmod(links, 0o555)
        self.addCleanup(os.chmod, links, 0o755)
        code, _, err = run("save", users_input(work("in.pgm")), os.path.join(links, "out.fits"),
                           as_nobody=as_nobody, groups=[group] if as_nobody else None)
        self.assertEqual(code, 0, err)
        self.assertEqual(read_bytes(target), read_bytes(self.clean))
        self.assertEqual(sorted(os.listdir(targets) + os.listdir(links)), ["out.fits", "out.fits"])
        if as_nobody:
            self.assertEqual(os.stat(target).st_gid, group)
        bare = folder("bare")
        code, _, err = run("save", work("in.pgm"), "bare.fits", cwd=bare)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(os.listdir(bare), ["bare.fits"])
        self.assertEqual(read_bytes(os.path.join(bare, "bare.fits")), read_bytes(self.clean))

    def test_scratch_names_that_others_take_cannot_stop_a_run(self):
        """Another user who makes the hidden names that a run could take beside OUT (its
        own name, the process number, a count after it: .OUT.quorril-fits-PID, -1, ...,
        -100) stops nothing: the scratch file, unnamed or made by name, takes a random
        name that nobody can make beforehand, and the planted files are left alone."""
        for no_tmpfile in (0, 1):
            with self.subTest(no_tmpfile=no_tmpfile):
                out = work("taken-%d.fits" % no_tmpfile)

                def take_names():  # in the child, whose PID the program keeps
                    for suffix in [""] + ["-%d" % n for n in range(1, 101)]:
                        name = work(".%s.quorril-fits-%d%s" % (os.path.basename(out), os.getpid(), suffix))
                        with open(name, "w") as f:
                            f.write("mine")
                code, _, err = run("save", work("in.pgm"), out, preexec=take_names,
                                   env=with_shim(no_tmpfile=1) if no_tmpfile else None)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(read_bytes(out), read_bytes(self.clean))
                taken = [n for n in os.listdir(WORKDIR) if n.startswith(".taken-%d.fits." % no_tmpfile)]
                self.assertEqual(len(taken), 101, taken)
                for name in taken:
                    self.assertEqual(read_bytes(work(name)), b"mine")
                    os.remove(work(name))

    def test_outs_that_are_or_lead_to_devices_fifos_or_sockets(self):
        """Never replaced and never opened: refused with a sentence (load's names the way to
        send a picture there), the node and the link to it left as they were, and nothing
        made beside them. A device is made only as root (mknod), a FIFO and a socket by
        any user."""
        nodes = folder("nodes")
        sockets = tempfile.mkdtemp(prefix="qf-")  # a socket's name must be short
        self.addCleanup(shutil.rmtree, sockets)
        cases = []  # the command, OUT, the node, what the message calls it
        for command, extension in [(("load", SAMPLE), "png"), (("save", work("in.pgm")), "fits")]:
            made = [(os.path.join(nodes, "fifo." + extension), "a named pipe (FIFO)"),
                    (os.path.join(sockets, "socket." + extension), "a socket")]
            os.mkfifo(made[0][0])
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(made[1][0])
            self.addCleanup(listener.close)
            if os.geteuid() == 0:
                made.append((os.path.join(nodes, "null." + extension), "a character device"))
                os.mknod(made[-1][0], stat.S_IFCHR | 0o666, os.makedev(1, 3))
            for node, kind in made:
                link = os.path.join(nodes, "to-" + os.path.basename(node))
                os.symlink(node, link)
                cases += [(command, node, node, kind), (command, link, node, kind)]
        before = listing(nodes, sockets)
        for command, out, node, kind in cases:
            with self.subTest(command=command[0], out=out):
                node_before = os.lstat(node)
                code, _, err = run(*command, out, timeout=10)
                what = "it is %s" % kind if out == node else "it leads to %s, %s" % (node, kind)
                instead = ("; to send the picture there, give - as OUT with --format and "
                           "redirect standard output to it (> %s)" % out) if command[0] == "load" else ""
                if instead:
                    # The redirection names OUT as the shell reads it, quoted where needed.
                    redirected = re.search(r"\(> (.*)\)\.\n$", err)
                    self.assertEqual(shlex.split(redirected.group(1)) if redirected else None,
                                     [out], err)
                    err = err[:redirected.start(1)] + out + err[redirected.end(1):]
                self.assertEqual((code, err), (1, "quorril-fits: %s cannot be written: %s, and "
                                                  "quorril-fits writes only regular files, which it "
                                                  "replaces whole%s.\n" % (out, what, instead)))
                node_after = os.lstat(node)
                self.assertEqual((node_after.st_ino, node_after.st_mode, node_after.st_rdev),
                                 (node_before.st_ino, node_before.st_mode, node_before.st_rdev))
                self.assertEqual(listing(nodes, sockets), before)

    def test_a_fifo_that_takes_the_place_of_out_meanwhile_is_left_alone(self):
        """OUT replaced by a FIFO while the picture is written: the run fails, and the FIFO
        is neither replaced nor opened."""
        out = os.path.join(folder("taken-over"), "older.fits")
        with open(out, "wb") as f:
            f.write(b"older")
        process = subprocess.Popen([PROGRAM, "save", work("in.pgm"), out], stderr=subprocess.PIPE,
                                   env=dict(os.environ, TMPDIR=folder("tmp"),
                                            **with_shim(no_tmpfile=1, write_delay_us=20000)))
        deadline = time.time() + 10
        while not any(SCRATCH_MARK in n for n in os.listdir(work("taken-over"))):
            self.assertLess(time.time(), deadline, "the save never began")
            time.sleep(0.01)
        os.remove(out)
        os.mkfifo(out)
        _, err = process.communicate(timeout=30)
        self.assertEqual((process.returncode, err.decode()), (1, "quorril-fits: %s cannot be "
                         "written: %s has become a named pipe (FIFO), which quorril-fits never "
                         "replaces; the older %s is left as it was.\n" % (out, out, out)))
        self.assertTrue(stat.S_ISFIFO(os.lstat(out).st_mode))
        self.assertEqual(os.listdir(work("taken-over")), ["older.fits"])

    def test_links_in_sticky_folders_that_all_may_write(self):
        """A link in a sticky folder that every user may write (as /tmp) is followed only when
        it is the runner's own or the folder owner's, as the kernel's protected_symlinks rule
        has it, whatever the machine's setting: a link that another user planted there never
        gets root, or anyone, to replace a file of that user's choosing. Run as root, which
        gives the folders, links and files to the users 65533 and 65534, and runs as 65534."""
        if os.geteuid() != 0:
            self.skipTest("only root gives links and folders to other users")
        cases = [  # the folder's mode and owner, the link's owner, who runs, followed
            (0o1777, 0, 65534, 0, False),
            (0o1777, 0, 0, 0, True),
            (0o1777, 65533, 65533, 0, True),  # the folder owner's link
            (0o0777, 0, 65534, 0, True),  # not sticky: no rule
            (0o1775, 0, 65534, 0, True),  # not writable by all: no rule
            (0o1777, 0, 65533, 65534, False),
            (0o1777, 0, 65534, 65534, True),
        ]
        for n, (mode, folder_owner, link_owner, runner, followed) in enumerate(cases):
            with self.subTest(mode=oct(mode), folder_owner=folder_owner, link_owner=link_owner,
                              runner=runner):
                targets = users_folder("rule-targets-%d" % n)
                os.chown(targets, runner, runner)
                target = os.path.join(targets, "chosen.fits")
                with open(target, "wb") as f:
                    f.write(b"older")
                os.chown(target, runner, runner)
                os.chmod(target, 0o600)
                shared = users_folder("rule-shared-%d" % n)
                os.chown(shared, folder_owner, folder_owner)
                os.chmod(shared, mode)
                link = os.path.join(shared, "out.fits")
                os.symlink(target, link)
                os.lchown(link, link_owner, link_owner)
                code, _, err = run("save", users_input(work("in.pgm")), link,
                                   as_nobody=runner != 0)
                if followed:
                    self.assertEqual((code, err), (0, ""))
                    self.assertEqual(read_bytes(target), read_bytes(self.clean))
                else:
                    self.assertEqual((code, err), (1, "quorril-fits: %s cannot be written: it is a "
                                     "symbolic link of another user (%d) in %s, a sticky folder "
                                     "that every user may write; quorril-fits follows such a link "
                                     "only when it is yours or the folder owner's.\n"
                                     % (link, link_owner, shared)))
                    self.assertEqual(read_bytes(target), b"older")
                self.assertEqual(os.readlink(link), target)
                self.assertEqual(listing(targets, shared), {targets: ["chosen.fits"],
                                                            shared: ["out.fits"]})

    def test_long_names_and_names_that_cannot_be(self):
        """OUT of 244 bytes, for a load, a save and a picture of many files: the scratch
        file's name fits beside it, unnamed or named from the start. A name longer than a
        folder's names may be (256 bytes), or in a folder that is missing or is a file, is
        refused before anything is written."""
        clean_png = work("long-clean.png")
        self.assertEqual(run("load", SAMPLE, clean_png)[0], 0)
        inputs = folder("long-in")
        fitting = os.path.join(inputs, "n" * 234 + ".fits")  # gives n...n-page1.png, 244 bytes
        too_long = os.path.join(inputs, "t" * 246 + ".fits")  # gives 256 bytes
        for path in (fitting, too_long):
            shutil.copy(SAMPLE, path)
        for no_tmpfile in (0, 1):
            env = with_shim(no_tmpfile=1) if no_tmpfile else None
            for command, name, clean in [(("load", SAMPLE), "l" * 240 + ".png", clean_png),
                                         (("save", work("in.pgm")), "s" * 239 + ".fits", self.clean)]:
                with self.subTest(command=command[0], no_tmpfile=no_tmpfile):
                    out = os.path.join(folder("long-%d" % no_tmpfile), name)
                    self.assertEqual(len(name), 244)
                    code, _, err = run(*command, out, env=env)
                    self.assertEqual((code, err), (0, ""))
                    self.assertEqual(read_bytes(out), read_bytes(clean))
            with self.subTest(command="many", no_tmpfile=no_tmpfile):
                out = folder("long-many-%d" % no_tmpfile)
                code, _, err = run("load", fitting, "--out-dir", out, env=env)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(os.listdir(out), ["n" * 234 + "-page1.png"])
                self.assertEqual(read_bytes(os.path.join(out, os.listdir(out)[0])), read_bytes(clean_png))
        many = folder("too-long-many")
        picture = os.path.join(many, "t" * 246 + "-page1.png")
        too_long_reason = os.strerror(errno.ENAMETOOLONG)
        cases = [  # the command line, the name refused, why
            (("load", SAMPLE, os.path.join(folder("too-long"), "x" * 252 + ".png")), "", too_long_reason),
            (("save", work("in.pgm"), os.path.join(folder("too-long"), "x" * 251 + ".fits")), "",
             too_long_reason),
            (("save", work("in.pgm"), work("no-such-folder", "x.fits")), "",
             "there is no folder " + work("no-such-folder")),
            (("load", SAMPLE, work("in.pgm", "x.png")), "", os.strerror(errno.ENOTDIR)),
            (("load", fitting, too_long, "--out-dir", many), picture, too_long_reason),
        ]
        for args, failing, reason in cases:
            with self.subTest(args[0], out=args[2][-12:]):
                counts = work("counts-too-long.txt")
                code, out, err = run(*args, env=with_shim(counts=counts))
                self.assertEqual(code, 1, err)
                self.assertEqual(err, "quorril-fits: %s cannot be written: %s.\n"
                                 % (failing or args[2], reason))
                with open(counts) as f:
                    writes = dict(line.split() for line in f)["writes"]
                if not failing:
                    self.assertEqual(writes, "0")  # refused before any work
                else:  # the other file is converted; the one refused is never begun
                    self.assertEqual(sorted(os.listdir(many)), ["n" * 234 + "-page1.png"])
                    self.assertTrue(out.endswith("1 picture written into %s; 1 of 2 files failed\n"
                                                 % many), out)
        self.assertEqual(os.listdir(work("too-long")), [])

    def test_a_loop_of_links_is_refused(self):
        os.symlink("loop-b.fits", work("loop-a.fits"))
        os.symlink("loop-a.fits", work("loop-b.fits"))
        code, _, err = run("save", work("in.pgm"), work("loop-a.fits"))
        self.assertEqual((code, err), (1, "quorril-fits: %s cannot be written: %s.\n"
                                          % (work("loop-a.fits"), os.strerror(errno.ELOOP))))

    def test_a_folder_that_cannot_be_written_gives_the_reason(self):
        locked = users_folder("locked", 0o555)
        as_nobody = unprivileged()
        for command, name in [(("save", users_input(work("in.pgm"))), "new.fits"),
                              (("load", users_input(SAMPLE)), "new.png")]:
            with self.subTest(name):
                out = os.path.join(locked, name)
                code, _, err = run(*command, out, as_nobody=as_nobody)
                self.assertEqual(code, 1, err)
                self.assertIn("%s cannot be created: %s" % (out, os.strerror(errno.EACCES)), err)
                self.assertEqual(os.listdir(locked), [])
        code, _, err = run("load", users_input(SAMPLE), "--out-dir", locked,
                           as_nobody=as_nobody)
        self.assertEqual(code, 1, err)
        self.assertEqual(err, "quorril-fits: %s cannot be written: %s.\n"
                         % (locked, os.strerror(errno.EACCES)))
        self.assertEqual(os.listdir(locked), [])


class Kills(unittest.TestCase):
    """Runs stopped in the middle of writing."""

    @classmethod
    def setUpClass(cls):
        write_pgm(work("in.pgm"), ramp(150, 200))
        write_pgm(work("wide.pgm"), ramp(300, 2048))
        # Six files for a conversion of many: TIFF pictures of 19 strips, a write each.
        cls.many = []
        for n in range(6):
            path = os.path.join(folder("many"), "f%d.fits" % n)
            fits.PrimaryHDU(ramp(300, 2048)).writeto(path, overwrite=True)
            cls.many.append(path)
        cls.clean = folder("many-clean")
        code, _, err = run("load", *cls.many, "--out-dir", cls.clean, "--format", "tif")
        assert code == 0, err

    def start_many(self, out, delay_us=30000, **settings):
        """A conversion of the six files into out, two side by side, each write slowed (20
        writes a picture), with named scratch files (no unnamed ones), once the first
        scratch file is there."""
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        env = dict(os.environ, TMPDIR=folder("tmp"),
                   **with_shim(write_delay_us=delay_us, **dict({"no_tmpfile": 1}, **settings)))
        # Into files, not pipes: the file's processes hold whatever the parent's output is,
        # and a test must see the parent end, not theirs.
        self.said = open(out + ".err", "w+b")
        self.addCleanup(self.said.close)
        process = subprocess.Popen([PROGRAM, "load", *self.many, "--out-dir", out, "--format",
                                    "tif", "--jobs", "2"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=self.said)
        deadline = time.time() + 10
        while len(processes_naming(out)) < 3 or (settings.get("no_tmpfile", 1) and not any(
                SCRATCH_MARK in n for n in os.listdir(out))):
            self.assertIsNone(process.poll(), "the conversion ended before it wrote")
            self.assertLess(time.time(), deadline, "the conversion never wrote")
            time.sleep(0.01)
        return process

    def assert_nothing_left_but_whole_pictures(self, out, within=0.0):
        """Within that many seconds no process of the conversion runs (0: none already),
        and out holds only pictures that are whole, each as the clean run wrote it."""
        deadline = time.time() + within
        while processes_naming(out):
            self.assertLess(time.time(), deadline, "processes of the conversion run on")
            time.sleep(0.01)
        for name in os.listdir(out):
            self.assertEqual(read_bytes(os.path.join(out, name)),
                             read_bytes(os.path.join(self.clean, name)), name)
        self.assertEqual(os.listdir(work("tmp")), [])

    def said_so_far(self):
        self.said.seek(0)
        return self.said.read().decode()

    def test_jobs_files_at_once_and_no_more(self):
        """--jobs N converts N files side by side, never more, as long as files remain."""
        for jobs in (1, 2):
            with self.subTest(jobs=jobs):
                out = work("many-jobs-%d" % jobs)
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                process = subprocess.Popen(
                    [PROGRAM, "load", *self.many, "--out-dir", out, "--format", "tif",
                     "--jobs", str(jobs)], env=dict(os.environ, **with_shim(write_delay_us=8000)),
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                most = 0
                while process.poll() is None:
                    most = max(most, len(processes_naming(out)) - 1)  # the parent's are files'
                    time.sleep(0.005)
                self.assertEqual((process.returncode, process.stderr.read()), (0, b""))
                self.assertEqual(most, jobs)
                self.assert_nothing_left_but_whole_pictures(out)

    def test_terminating_many_stops_each_file_and_leaves_no_scratch_file(self):
        """SIGTERM to the parent alone: it stops the others at once (a picture takes 2 s),
        waits until each has removed its scratch file (slowly), and says so, alone."""
        out = work("many-term")
        process = self.start_many(out, delay_us=100000, unlink_delay_us=300000)
        signalled = time.time()
        process.terminate()
        self.assertEqual(process.wait(), -signal.SIGTERM)
        self.assertLess(time.time() - signalled, 1.5)
        self.assertEqual(self.said_so_far(), "quorril-fits: interrupted; every picture in %s is "
                         "whole, and those missing there were not written.\n" % out)
        self.assert_nothing_left_but_whole_pictures(out)

    def test_killing_many_ends_each_file_with_it(self):
        """The parent gone, each file's process ends at once (not when its picture is done,
        2 s later) and removes its scratch file."""
        out = work("many-kill")
        process = self.start_many(out, delay_us=100000)
        process.kill()
        process.wait()
        self.assert_nothing_left_but_whole_pictures(out, within=0.5)

    def test_a_file_whose_process_is_killed_fails_alone(self):
        out = work("many-one-killed")
        process = self.start_many(out, no_tmpfile=0)
        children = [p for p in processes_naming(out) if p != process.pid]
        os.kill(children[0], signal.SIGKILL)
        self.assertEqual(process.wait(), 1, self.said_so_far())
        self.assertRegex(self.said_so_far(), r"^quorril-fits: the conversion of .*f[01]\.fits "
                                             r"ended by signal 9 \(Killed\)\.\n$")
        self.assertEqual(len(os.listdir(out)), 5)
        self.assert_nothing_left_but_whole_pictures(out)

    def test_a_file_that_appears_in_the_folder_is_never_written_over(self):
        """A file of a picture's name made while that picture is being written (after the
        names were checked) stays as it is; that picture fails."""
        out = work("many-appearing")
        process = self.start_many(out)
        deadline = time.time() + 10
        while not any(n.startswith(".f5-page1.tif" + SCRATCH_MARK) for n in os.listdir(out)):
            self.assertLess(time.time(), deadline, "f5.fits was never begun")
            time.sleep(0.01)
        with open(os.path.join(out, "f5-page1.tif"), "w") as f:
            f.write("appeared")
        self.assertEqual(process.wait(), 1, self.said_so_far())
        self.assertIn("f5-page1.tif cannot be written: %s" % os.strerror(errno.EEXIST),
                      self.said_so_far())
        with open(os.path.join(out, "f5-page1.tif")) as f:
            self.assertEqual(f.read(), "appeared")
        os.remove(os.path.join(out, "f5-page1.tif"))
        self.assert_nothing_left_but_whole_pictures(out)

    def test_a_link_that_appears_in_the_folder_is_not_followed(self):
        """A link of a picture's name made before that picture is begun (after the names
        were checked), leading to a file that does not exist: the picture is not written
        where the link leads; it fails, and the link stays."""
        out = work("many-link-appearing")
        elsewhere = folder("many-link-target")
        process = self.start_many(out)
        link = os.path.join(out, "f5-page1.tif")
        os.symlink(os.path.join(elsewhere, "led-to.tif"), link)
        self.assertEqual(process.wait(), 1, self.said_so_far())
        self.assertIn("f5-page1.tif cannot be written: %s" % os.strerror(errno.EEXIST),
                      self.said_so_far())
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertTrue(os.path.islink(link))
        os.remove(link)
        self.assert_nothing_left_but_whole_pictures(out)

    def test_a_terminal_shows_each_file_on_a_line_of_its_own(self):
        """Each file's line takes the progress line's place, which comes back after it; at
        the end the terminal shows the files' lines and the summary alone."""
        out = work("many-on-terminal")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        shown, code = on_terminal_to_its_end(
            ["load", *self.many, "--out-dir", out, "--format", "tif", "--jobs", "2"],
            dict(os.environ, **with_shim(write_delay_us=25000)))
        self.assertEqual(code, 0, shown)
        self.assertIn(" of 6 pictures", shown)  # the progress line was there
        screen = screen_of(shown)
        self.assertEqual(screen[-1], "6 pictures written into %s from 6 files" % out)
        self.assertEqual(sorted(screen[:-1]), ["%s: %s" % (path, os.path.join(
            out, os.path.basename(path)[:-5] + "-page1.tif")) for path in self.many])

    def test_interrupting_many_on_a_terminal(self):
        """Ctrl-C reaches every process of the conversion; the progress line counts the
        pictures, and is ended before the last words."""
        out = work("many-ctrl-c")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        env = dict(os.environ, TMPDIR=folder("tmp"),
                   **with_shim(write_delay_us=30000, no_tmpfile=1))
        # Ctrl-C: SIGINT to every process of the terminal's foreground group, as the terminal
        # sends it (but without its flush of what the terminal has not shown yet, which may
        # drop the newline that ends the progress line). At the second picture, a file's
        # process has begun after the progress line was drawn.
        shown, code = on_terminal(["load", *self.many, "--out-dir", out, "--format", "tif",
                                   "--jobs", "2"], env, b" 2 of 6 pictures",
                                  lambda pid, terminal: os.killpg(pid, signal.SIGINT))
        self.assertEqual(code, -signal.SIGINT)
        # The progress line (or the line of a file just done) is ended once, then the words
        # come, once, on a line of their own.
        text = shown.decode()
        self.assertRegex(text, r"[^\r\n]\r?\nquorril-fits: interrupted; every picture in %s is "
                               r"whole, and those missing there were not written\.\r?\n$"
                         % re.escape(out))
        self.assertEqual(text.count("quorril-fits: interrupted"), 1, text)
        self.assert_nothing_left_but_whole_pictures(out)

    def start_stalled(self, out, stall=None, **settings):
        """The program saving in.pgm to out, held at its first write of a file (or where
        stall says: the shim's settings)."""
        mark = work("stalled-%d" % len(os.listdir(WORKDIR)))
        env = dict(os.environ, TMPDIR=folder("tmp"),
                   **with_shim(stall_mark=mark, **(stall or dict(stall_write=1)), **settings))
        process = subprocess.Popen([PROGRAM, "save", work("in.pgm"), out], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 10
        while not os.path.exists(mark):
            self.assertIsNone(process.poll(), "the program ended before it wrote")
            self.assertLess(time.time(), deadline, "the program never wrote")
            time.sleep(0.01)
        return process

    def test_killed_mid_save_leaves_no_visible_scratch_file(self):
        out = os.path.join(folder("kill"), "older.fits")
        with open(out, "wb") as f:
            f.write(b"older")
        before = listing(work("kill"), folder("tmp"))
        process = self.start_stalled(out)
        # The scratch file is unnamed from the start: nothing to see, nothing to leave.
        self.assertEqual(listing(work("kill"), work("tmp")), before)
        process.kill()
        process.communicate()
        self.assertEqual(process.returncode, -signal.SIGKILL)
        self.assertEqual(listing(work("kill"), work("tmp")), before)
        self.assertEqual(read_bytes(out), b"older")

    def test_terminated_mid_save_removes_a_named_scratch_file(self):
        for ending in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(ending.name):
                out = os.path.join(folder("term"), "older.fits")
                with open(out, "wb") as f:
                    f.write(b"older")
                process = self.start_stalled(out, no_tmpfile=1)
                scratch = [n for n in os.listdir(work("term")) if SCRATCH_MARK in n]
                # Without unnamed files, a hidden named one of a random name, only the
                # owner's while it may hold what the older OUT kept from others.
                self.assertEqual(len(scratch), 1, scratch)
                self.assertRegex(scratch[0], r"^\.older\.fits\.quorril-fits-[0-9a-f]{16}$")
                self.assertEqual(stat.S_IMODE(os.stat(work("term", scratch[0])).st_mode), 0o600)
                process.send_signal(ending)
                _, err = process.communicate()
                self.assertEqual(process.returncode, -ending)
                self.assertIn("interrupted; %s was not written" % out, err.decode())
                self.assertEqual(os.listdir(work("term")), ["older.fits"])
                self.assertEqual(read_bytes(out), b"older")

    def test_interrupted_once_out_is_in_place_says_only_that_it_stopped(self):
        """Stopped while the folder is stored (the second fsync), after the rename: OUT was
        written, and the message does not say otherwise."""
        clean = work("late-clean.fits")
        self.assertEqual(run("save", work("in.pgm"), clean)[0], 0)
        out = os.path.join(folder("late"), "late.fits")
        process = self.start_stalled(out, stall=dict(stall_fsync=2))
        process.terminate()
        _, err = process.communicate()
        self.assertEqual((process.returncode, err.decode()), (-signal.SIGTERM, "quorril-fits: interrupted.\n"))
        self.assertEqual(read_bytes(out), read_bytes(clean))

    def test_interrupted_as_out_is_put_in_place_says_only_that_it_stopped(self):
        """Stopped in the instant after the rename that puts OUT in place, before the program
        has learnt that it did: OUT is the new file, and the message does not say that it
        was not written."""
        clean = work("renamed-clean.fits")
        self.assertEqual(run("save", work("in.pgm"), clean)[0], 0)
        out = os.path.join(folder("renamed"), "older.fits")
        with open(out, "wb") as f:
            f.write(b"older")
        process = self.start_stalled(out, stall=dict(rename_pause_us=1000000))
        process.terminate()
        _, err = process.communicate(timeout=10)
        self.assertEqual((process.returncode, err.decode()), (-signal.SIGTERM, "quorril-fits: interrupted.\n"))
        self.assertEqual(read_bytes(out), read_bytes(clean))
        self.assertEqual(os.listdir(work("renamed")), ["older.fits"])

    def test_progress_only_on_a_terminal_and_only_for_long_work(self):
        """The progress line goes to standard error when that is a terminal, whatever
        standard output is; work done within half a second shows none. (The save writes
        its rows one at a time, each write slowed.)"""
        def shown(stdout_on_terminal, stderr_on_terminal, delay_us):
            """What the terminal and a file that took the other stream received."""
            leader, follower = pty.openpty()
            with open(work("other-stream.txt"), "wb") as other:
                terminal_fd = os.fdopen(follower, "wb")
                process = subprocess.Popen(
                    [PROGRAM, "save", work("wide.pgm"), work("progress.fits")],
                    stdout=terminal_fd if stdout_on_terminal else other,
                    stderr=terminal_fd if stderr_on_terminal else other,
                    env=dict(os.environ, **with_shim(write_delay_us=delay_us)))
                terminal_fd.close()
                seen = read_until_closed(leader)
                self.assertEqual(process.wait(timeout=30), 0)
            os.close(leader)
            return seen.decode(), read_bytes(work("other-stream.txt")).decode()
        terminal, other = shown(False, True, 3000)
        # Counted as the rows go, the last one always shown, then taken off.
        self.assertRegex(terminal, r"^(\rsaving: \d+ of 300 rows)+\rsaving: 300 of 300 rows\r\033\[K$")
        self.assertEqual(other, "")
        for stdout_on_terminal, stderr_on_terminal, delay_us in [(True, False, 3000),
                                                                 (False, True, 0)]:
            with self.subTest(stdout_on_terminal=stdout_on_terminal, delay_us=delay_us):
                self.assertEqual(shown(stdout_on_terminal, stderr_on_terminal, delay_us),
                                 ("", ""))

    def test_interrupted_on_a_terminal_ends_its_progress_line(self):
        out = work("interrupted.fits")
        env = dict(os.environ, **with_shim(write_delay_us=5000))
        shown, code = on_terminal(["save", work("wide.pgm"), out], env, b" rows",
                                  lambda pid, terminal: os.kill(pid, signal.SIGINT))
        self.assertEqual(code, -signal.SIGINT)
        # The progress line is ended, then the program says why it stopped.
        line, _, rest = shown.decode().rpartition("rows")
        self.assertRegex(rest, r"^\r?\n" + "quorril-fits: interrupted; %s was not written\\." % out)
        self.assertFalse(os.path.exists(out))


class Inputs(unittest.TestCase):
    """Inputs that are no regular file, that shrink, or that declare more than they hold."""

    def test_fifos_sockets_and_devices_are_refused_at_once(self):
        os.mkfifo(work("pipe.fits"))
        # A socket's name must be short: it lives in a folder of its own under /tmp.
        sockets = tempfile.mkdtemp(prefix="qf-")
        self.addCleanup(shutil.rmtree, sockets)
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(os.path.join(sockets, "socket.fits"))
        self.addCleanup(listener.close)
        os.mkfifo(work("pipe.png"))
        cases = [  # the command, the input, what the message calls it
            ("info", work("pipe.fits"), "a named pipe (FIFO)"),
            ("load", work("pipe.fits"), "a named pipe (FIFO)"),
            ("save", work("pipe.png"), "a named pipe (FIFO)"),
            ("info", os.path.join(sockets, "socket.fits"), "a socket"),
            ("info", "/dev/zero", "a character device"),
        ]
        outputs = {"info": (), "load": (work("never.png"),), "save": (work("never.fits"),)}
        for command, path, kind in cases:
            with self.subTest(command=command, path=path):
                code, _, err = run(command, path, *outputs[command], timeout=10)
                self.assertEqual(code, 1)
                self.assertIn("%s cannot be read: it is %s, and quorril-fits reads regular "
                              "files only" % (path, kind), err)
                self.assertFalse(os.path.exists(work("never.fits")))
                self.assertFalse(os.path.exists(work("never.png")))

    def test_a_folder_a_block_device_and_links_as_inputs(self):
        # A block device of the test's own, as root (the program never opens it), else one
        # of the system's.
        devices = []
        try:
            os.mknod(work("block.fits"), stat.S_IFBLK | 0o600, os.makedev(7, 0))
            devices.append(work("block.fits"))
        except PermissionError:
            devices = [os.path.join("/dev", n) for n in sorted(os.listdir("/dev"))
                       if stat.S_ISBLK(os.stat(os.path.join("/dev", n)).st_mode)]
        os.symlink(SAMPLE, work("link-to-sample.fits"))
        os.symlink("pipe-behind.fits", work("link-to-pipe.fits"))
        os.mkfifo(work("pipe-behind.fits"))
        os.makedirs(work("folder.fits"), exist_ok=True)
        cases = [  # the input, the exit code, the message (None: a listing)
            (work("folder.fits"), 1, "%s is a folder, not a file" % work("folder.fits")),
            (devices[0] if devices else None, 1, "%s cannot be read: it is a block device, and "
                                                 "quorril-fits reads regular files only"),
            (work("link-to-pipe.fits"), 1, "%s cannot be read: it is a named pipe (FIFO), and "
                                           "quorril-fits reads regular files only"),
            (work("link-to-sample.fits"), 0, None),  # a link is read as the file it leads to
        ]
        for path, expected, message in cases:
            with self.subTest(path):
                if path is None:
                    self.skipTest("this system has no block device in /dev")
                code, out, err = run("info", path, timeout=10)
                self.assertEqual(code, expected, err)
                if message:
                    self.assertEqual(err, "quorril-fits: %s.\n" % (message.replace("%s", path)
                                                                    if "%s" in message else message))
                else:
                    self.assertEqual(out.splitlines()[0], "%s: 3 pages" % path)

    def test_a_fifo_is_never_opened(self):
        """A writer waiting for a reader of the FIFO is not let through: no command opens it."""
        fifo = work("awaited.pgm")  # a name that every command takes for an input
        os.mkfifo(fifo)
        opened = threading.Event()

        def writer():
            fd = os.open(fifo, os.O_WRONLY)  # returns once a reader has opened the FIFO
            opened.set()
            os.close(fd)
        waiting = threading.Thread(target=writer, daemon=True)
        waiting.start()
        for args in [("info", fifo), ("info", "--units", fifo),
                     ("load", fifo, work("from-fifo.png")), ("save", fifo, work("from-fifo.fits"))]:
            with self.subTest(args):
                self.assertEqual(run(*args, timeout=10)[0], 1)
        waiting.join(0.3)
        self.assertFalse(opened.is_set())
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # lets the writer go
        waiting.join(5)
        os.close(reader)
        self.assertTrue(opened.is_set())

    def test_an_input_replaced_at_its_open_is_read_as_opened(self):
        """The name replaced just before the host opens it (by a FIFO: the open must not wait
        and the file is refused) or just after (by another FITS file: the filter still reads
        the file that the host opened and checked). The shim renames at the open."""
        fits.PrimaryHDU(np.zeros((7, 9), np.int16)).writeto(work("other.fits"), overwrite=True)
        cases = [  # what replaces the input, when, the exit code, words of the outcome
            ("fifo", "before", 1, "it is a named pipe (FIFO), and quorril-fits reads regular files only"),
            ("other.fits", "after", 0, "3 pages"),
        ]
        for other, when, expected, words in cases:
            with self.subTest(when):
                path = work("replaced-%s.fits" % when)
                shutil.copy(SAMPLE, path)
                replacement = work("replacement-%s" % when)
                if other == "fifo":
                    os.mkfifo(replacement)
                else:
                    shutil.copy(work(other), replacement)
                code, out, err = run("info", path, timeout=10, env=with_shim(
                    swap_path=path, swap_with=replacement, swap_when=when))
                self.assertEqual(code, expected, err)
                self.assertIn(words, out + err)
                self.assertFalse(os.path.exists(replacement))  # the shim did replace it

    def test_a_picture_that_shrinks_while_it_is_saved(self):
        values = ramp(1024, 1024)
        write_pgm(work("shrinking.pgm"), values)
        out = work("from-shrinking.fits")
        # Cut once its first MiB of rows has been read, of the two that it holds.
        code, _, err = run("save", work("shrinking.pgm"), out,
                           env=with_shim(shrink="%s:%d:%d" % (work("shrinking.pgm"), 1000,
                                                              2**20)))
        self.assertEqual(code, 1, err)
        self.assertIn("the file ended while it was read", err)
        self.assertFalse(os.path.exists(out))

    def test_a_picture_rewritten_once_it_was_read_is_saved_as_read(self):
        """Another program rewrites the picture once the save has read it: what is saved is
        the picture as it was read, whose samples chose the depth. (A 16-bit picture of
        samples up to 255, saved at 8 bits and read again for its rows, stored the new
        256s as 0.)"""
        values = (ramp(60, 80) % 256).astype(np.uint16)
        write_pgm(work("rewritten.pgm"), values)  # maxval 65535
        write_pgm(work("rewriting.pgm"), np.full(values.shape, 256, np.uint16))
        size = os.path.getsize(work("rewritten.pgm"))
        out = work("from-rewritten.fits")
        code, _, err = run("save", work("rewritten.pgm"), out, "--bits", "8", env=with_shim(
            rewrite="%s:%s:%d" % (work("rewritten.pgm"), work("rewriting.pgm"), size)))
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(read_bytes(work("rewritten.pgm")), read_bytes(work("rewriting.pgm")))
        with fits.open(out) as hdul:
            self.assertTrue(np.array_equal(hdul[0].data, np.flipud(values)))

    def test_a_fits_file_that_shrinks_while_it_is_loaded(self):
        fits.PrimaryHDU(ramp(512, 512).astype(np.int16)).writeto(work("shrinking.fits"),
                                                               overwrite=True)
        out = work("from-shrinking.pgm")
        code, _, err = run("load", work("shrinking.fits"), out,
                           env=with_shim(shrink="%s:%d:%d" % (work("shrinking.fits"),
                                                              2880 + 300 * 1024, 100)))
        self.assertEqual(code, 1, err)
        self.assertIn("the file ended while it was read", err)
        self.assertFalse(os.path.exists(out))

    def test_an_interlaced_png_is_put_together_pass_by_pass(self):
        """Its seven passes fill in the rows that earlier passes began, in the spill file."""
        values = np.random.default_rng(20).integers(0, 65536, size=(23, 37)).astype(np.uint16)
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                  (1, 0, 2, 2), (0, 1, 1, 2)]  # Adam7: first column, first row, steps
        stream = b""
        for x0, y0, dx, dy in passes:
            part = values[y0::dy, x0::dx]
            if part.size:
                stream += b"".join(b"\0" + row.astype(">u2").tobytes() for row in part)
        header = struct.pack(">IIBBBBB", 37, 23, 16, 0, 0, 0, 1)
        with open(work("interlaced.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
                    png_chunk(b"IDAT", zlib.compress(stream)) + png_chunk(b"IEND", b""))
        self.assertTrue(np.array_equal(np.array(Image.open(work("interlaced.png"))), values))
        code, _, err = run("save", work("interlaced.png"), work("interlaced.fits"))
        self.assertEqual(code, 0, err)
        with fits.open(work("interlaced.fits")) as hdul:
            self.assertTrue(np.array_equal(hdul[0].data.astype(np.int64),
                                           np.flipud(values).astype(np.int64)))

    def test_stretch_intervals_are_exact(self):
        """Pages of a narrow range between outliers: one sample off at either end of the
        interval would move the preview by 25 grey levels. The percentiles interpolate
        between the two nearest samples, as numpy's do; the 32-bit percentile is counted in
        two passes of 16 bits, and its interval's ends lie in two different upper halves
        (-65536 is a boundary)."""
        def narrow(base, dtype, seed):
            inner = base + np.random.default_rng(seed).integers(0, 11, size=396)
            values = np.concatenate([[base - 5000, base], inner, [base + 10, base + 9999]])
            return np.random.default_rng(seed + 1).permutation(values).astype(dtype).reshape(20, 20)
        cases = [  # name, stretch, the page's values as the host shows them
            ("percentile32", "percentile", narrow(-65541, np.int32, 3)),
            ("percentile16", "percentile", narrow(30000, np.uint16, 5)),
            ("minmax16", "minmax",
             (30000 + np.random.default_rng(7).integers(0, 11, size=(20, 20))).astype(np.uint16)),
        ]
        for name, stretch, values in cases:
            with self.subTest(name):
                fits.PrimaryHDU(values).writeto(work(name + ".fits"), overwrite=True)
                if stretch == "percentile":
                    low = np.percentile(values.astype(np.float64), 0.5)
                    high = np.percentile(values.astype(np.float64), 99.5)
                else:
                    low, high = values.min(), values.max()
                code, _, err = run("load", work(name + ".fits"), work(name + ".png"),
                                   "--stretch", stretch, "--top-down")
                self.assertEqual(code, 0, err)
                expected = np.clip((values.astype(np.float64) - low) / (high - low) * 255, 0, 255)
                got = np.array(Image.open(work(name + ".png"))).astype(np.float64)
                self.assertLessEqual(np.abs(got - expected).max(), 0.5 + 1e-9)

    def tiny_huge_files(self):
        """Small files whose headers announce pictures of gigabytes."""
        files = []
        for side in (40000, 46340):
            name = work("huge-%d.pgm" % side)
            with open(name, "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (side, side) + b"\x80" * 100)
            files.append(("save", name, "truncated"))
        header = struct.pack(">IIBBBBB", 40000, 40000, 8, 0, 0, 0, 0)
        idat = zlib.compress(b"\0" * 400)
        with open(work("huge.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", idat) +
                    png_chunk(b"IEND", b""))
        files.append(("save", work("huge.png"), "damaged or truncated"))
        # Little-endian TIFFs of side x side 8-bit samples in one strip at byte 8, of which
        # the file holds nothing: the tags of its one directory (SHORT 3, LONG 4).
        for side, name in [(40000, "huge.tif"), (25000, "huge-25000.tif")]:
            entries = [(256, 4, side), (257, 4, side), (258, 3, 8), (259, 3, 1), (262, 3, 1),
                       (273, 4, 8), (277, 3, 1), (278, 4, side), (279, 4, side * side)]
            directory = struct.pack("<H", len(entries))
            for tag, kind, value in entries:
                directory += (struct.pack("<HHIHH", tag, kind, 1, value, 0) if kind == 3
                              else struct.pack("<HHII", tag, kind, 1, value))
            with open(work(name), "wb") as f:
                f.write(b"II*\0" + struct.pack("<I", 8) + directory + struct.pack("<I", 0))
        files.append(("save", work("huge.tif"), "cannot be saved"))
        # 625 MB of 8-bit samples fit a FITS file; the 2.5 GB they take at 32 bits do not.
        files.append(("save", work("huge-25000.tif"), "cannot be saved: its 25000 x 25000 "
                      "samples of 32 bits take more than the 2 GiB", "huge32.fits", "--bits", "32"))
        hdu = fits.PrimaryHDU(np.zeros((1, 1), np.uint8))
        hdu.header["NAXIS1"], hdu.header["NAXIS2"] = 40000, 40000
        with open(work("huge.fits"), "wb") as f:
            f.write(hdu.header.tostring().encode("ascii") + b"\0" * 2880)
        for out in ("huge.png", "huge.tif", "huge.pgm"):
            files.append(("load", work("huge.fits"), "truncated", out))
        files.append(("load", work("huge.fits"), "truncated", "huge-preview.png",
                      "--stretch", "percentile"))
        return files

    def test_tiny_files_that_declare_huge_pictures_are_refused_in_little_memory(self):
        for command, path, words, *more in self.tiny_huge_files():
            with self.subTest(command=command, path=path, more=more):
                out = work("out-" + (more[0] if more else "huge.fits"))
                code, err, peak_kib = run_measured(command, path, out, *more[1:])
                self.assertEqual(code, 1, err)
                self.assertIn(path, err)
                self.assertIn(words, err)
                self.assertFalse(os.path.exists(out))
                if not SANITIZED:
                    self.assertLess(peak_kib - MEMORY_BASE_KIB, 32 * 1024)

    def test_peak_memory_does_not_grow_with_the_page(self):
        """A page of 32 MiB converted each way in well under its own size: rows stream."""
        side = 4096
        values = ramp(side, side)
        fits.PrimaryHDU((values.astype(np.int32) - 32768).astype(np.int16)).writeto(
            work("large.fits"), overwrite=True)
        write_pgm(work("large.pgm"), values)
        cases = [
            ("load", work("large.fits"), work("large.tif")),
            ("load", work("large.fits"), work("large-out.pgm")),
            ("load", work("large.fits"), work("large-preview.png"), "--stretch", "minmax"),
            ("save", work("large.pgm"), work("large-saved.fits")),
        ]
        for command, path, out, *more in cases:
            with self.subTest(out):
                code, err, peak_kib = run_measured(command, path, out, *more, timeout=60)
                self.assertEqual(code, 0, err)
                if not SANITIZED:
                    self.assertLess(peak_kib - MEMORY_BASE_KIB, 28 * 1024)
        self.assertTrue(np.array_equal(np.array(Image.open(work("large.tif"))), np.flipud(values)))
        with fits.open(work("large-saved.fits")) as hdul:
            self.assertTrue(np.array_equal(hdul[0].data.astype(np.int64),
                                           np.flipud(values).astype(np.int64)))

    def test_a_file_of_2_gib_or_more_says_which_pages_cannot_be_listed(self):
        path = work("over-2gib.fits")
        self.addCleanup(os.remove, path)
        fits.PrimaryHDU(np.arange(12, dtype=np.int16).reshape(3, 4)).writeto(path, overwrite=True)
        extension = fits.ImageHDU(np.zeros((2, 2), np.uint8)).header.tostring().encode("ascii")
        with open(path, "ab") as f:
            f.write(extension + b"\0" * 2880)  # a page that the kernel's positions cannot reach
            f.truncate(2**31 + 2880)
        with fits.open(path) as hdul:  # lazily: the two units, not the zeros after them
            self.assertEqual(hdul[1].header["XTENSION"], "IMAGE")
        code, out, err = run("info", path, "--json")
        self.assertEqual(code, 0, err)
        listed = json.loads(out)
        self.assertEqual(listed["pageCount"], 1)
        self.assertIn("2 GiB or more", listed["warning"])
        self.assertIn("IMAGE extensions after it, if any, cannot be listed", listed["warning"])
        self.assertEqual(err, "quorril-fits: %s.\n" % listed["warning"])
        code, _, err = run("load", path, work("page2.png"), "--page", "2")
        self.assertEqual(code, 1)
        self.assertIn("there is no page 2. %s" % listed["warning"], err)


def main():
    global PROGRAM, SAMPLE, SHIM, WORKDIR, SANITIZED
    group, PROGRAM, SAMPLE, SHIM, WORKDIR = sys.argv[1:6]
    SHIM = preloadable(SHIM)
    SANITIZED = "--sanitized" in sys.argv[6:]
    host_run.run_group(WORKDIR, {"faults": Faults, "files": Files, "kills": Kills,
                                 "inputs": Inputs}, group)


if __name__ == "__main__":
    main()
