"""The host's end-to-end suites (tests/host/host_tests.py) against quorril-fits.exe under
Wine, case for case as on Linux, but for the cases that cannot run there, each named once
in NOT_ON_WINDOWS with the reason.

    host_suites.py GROUP WINDOWS_PROGRAM SAMPLE WORKDIR

Suites left out whole: output_tests.py (its faults come from a library that Linux's
dynamic linker preloads, and its interrupts are POSIX signals), units_tests.py (the Windows
host lists no units) and, for now, pictures_tests.py (its readers' cases are libpng's and
libtiff's words; the Windows readers are WIC's).

WINDOWS_PROGRAM runs the program under Wine. Its streams are caught in files rather than
pipes: the Wine server that a program starts holds the streams it was given after the
program has ended, so a pipe would be read to its end only when the server leaves.
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))
import host_tests  # noqa: E402

UNITS = "the Windows host lists no units (CFITSIO has no Windows build in Debian)"
USERS = "its cases as the user 65534 cannot run Wine, whose prefix belongs to this user"
NAME = ("the usage messages name the program as it was started, and under Wine it is "
        "started through a script")
# A case of host_tests.py: why it cannot run against the Windows host.
NOT_ON_WINDOWS = {
    "Info.test_refusals_say_what_the_file_is_and_what_to_do": UNITS,
    "Info.test_json_refusal_holds_the_code_and_the_message": UNITS,
    "Info.test_the_way_out_a_refusal_names_makes_a_file_that_reads": UNITS,
    "Info.test_units_of_files_cfitsio_reads_in_part_or_not_at_all": UNITS,
    "Info.test_the_first_line_of_a_listing": UNITS + " (one of its rows is info --units)",
    "Info.test_command_line": NAME,
    "Info.test_the_commands_of_the_messages_get_at_the_images": UNITS,
    "Info.test_many_pages_listed_in_page_order":
        "its case of a user allowed one process (prlimit, setpriv) cannot start Wine at all",
    "Load.test_standard_output_takes_the_picture":
        "it wants TMPDIR left empty, and Wine keeps a folder of its own there",
    "Load.test_standard_output_that_cannot_take_the_picture":
        "a Unix terminal (a pty) is no console to a program under Wine",
    "Batch.test_good_and_refused_files": UNITS,
    "Batch.test_a_missing_folder_is_made": USERS,
    "Batch.test_the_lines_of_a_run": UNITS + "; and a Windows name holds no line break",
}


class CaughtInFiles:
    """subprocess.run for the suites: output asked for as pipes is caught in files."""

    def __init__(self, real):
        self.real = real

    def __call__(self, command, **options):
        wanted = {}
        if options.pop("capture_output", False):
            options["stdout"] = options["stderr"] = subprocess.PIPE
        for stream in ("stdout", "stderr"):
            if options.get(stream) == subprocess.PIPE:
                wanted[stream] = options[stream] = tempfile.TemporaryFile()
        if options.get("stderr") == subprocess.STDOUT and "stdout" in wanted:
            options["stderr"] = wanted["stdout"]
        text = options.pop("text", False) or options.pop("universal_newlines", False)
        if "input" not in options:
            options.setdefault("stdin", subprocess.DEVNULL)
        done = self.real(command, **options)
        for stream, f in wanted.items():
            f.seek(0)
            data = f.read()
            f.close()
            setattr(done, stream, data.decode("utf-8", "replace") if text else data)
        return done


def without_windows_cases(suite):
    kept = unittest.TestSuite()
    for test in suite:
        name = "%s.%s" % (type(test).__name__, test._testMethodName)
        if name in NOT_ON_WINDOWS:
            setattr(test, test._testMethodName,
                    unittest.skip("not on Windows: " + NOT_ON_WINDOWS[name])(lambda: None))
        kept.addTest(test)
    return kept


def main():
    group, program, sample, workdir = sys.argv[1:5]
    program, sample = os.path.abspath(program), os.path.abspath(sample)
    host_tests.PROGRAM, host_tests.SAMPLE, host_tests.WORKDIR = program, sample, workdir
    host_tests.subprocess.run = CaughtInFiles(subprocess.run)
    classes = {"info": host_tests.Info, "load": host_tests.Load, "save": host_tests.Save,
               "batch": host_tests.Batch}
    host_tests.host_run.run_group(workdir, classes, group, chosen=without_windows_cases)


if __name__ == "__main__":
    main()
