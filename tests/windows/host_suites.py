"""The host's end-to-end suites (tests/host/) against quorril-fits.exe under Wine, case for
case as on Linux, but for the cases that cannot run there, each named once in
NOT_ON_WINDOWS with the reason.

    host_suites.py SUITE GROUP WINDOWS_PROGRAM SAMPLE WORKDIR

SUITE is host (host_tests.py), pictures, output or units (pictures_tests.py, ...), GROUP one
of its groups. Groups left out whole, since none of their cases can run on Windows:
output_tests' kills (each case stalls the program with the fault shim, ends it by POSIX
signals or runs it on a Unix terminal; Ctrl-C on Windows is ctrl_c_tests.py's) and units_tests'
units, lines, names and cfitsio (the Windows host lists no units, unpacks no gzip'd file to
list it and prints no command: those need the Linux host, which reads them with CFITSIO; and
lines and names name the program as it was started, or give it names that no Windows name
holds: bytes that are no UTF-8, a backslash, a quote, control characters). Where a suite's
case depends on the platform, the suite has a setting that this script gives
(units_tests.UNITS_LISTED, output_tests.MEMORY_BASE_KIB).

WINDOWS_PROGRAM runs the program under Wine. Its streams are caught in files rather than
pipes: the Wine server that a program starts holds the streams it was given after the
program has ended, so a pipe would be read to its end only when the server leaves.
"""
import contextlib
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host"))

UNITS = "the Windows host lists no units (CFITSIO has no Windows build in Debian)"
USERS = "its cases as the user 65534 cannot run Wine, whose prefix belongs to this user"
NAME = ("the usage messages name the program as it was started, and under Wine it is "
        "started through a script")
SHIM = ("its faults come from the fault shim, which Linux's dynamic linker preloads "
        "(LD_PRELOAD); under Wine it would be preloaded into Wine")
LIMITS = "prlimit's limits (a file's size, a user's processes) are Linux's, and Wine runs on them"
MODES = ("a Windows program sets no Unix mode or owner: Wine makes its files as it does (what "
         "Windows keeps of an older OUT, its attributes, is a case of compare_hosts.py)")
LINKS = "Wine follows a Unix symbolic link itself: the Windows host never sees one"
NODES = "FIFOs, sockets and devices are Unix kinds of file that Wine shows as no file or a folder"
UNPACKED = UNITS + "; the Linux host unpacks a gzip'd file to list it, and so finds it cut"
# A case of the suites (Class.method), or a row of a case's table (Class.method[row], the row
# as unittest names its subTest): why it cannot run against the Windows host. Such a row
# runs and must fail; a whole case is skipped.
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
        "it checks that TMPDIR is left empty, and TMPDIR does not reach a program under Wine "
        "(cmake/wine-run.sh: Wine keeps its server's folder there)",
    "Load.test_standard_output_that_cannot_take_the_picture":
        "a Unix terminal (a pty) is no console to a program under Wine",
    "Batch.test_good_and_refused_files": UNITS,
    "Batch.test_a_missing_folder_is_made": USERS,
    "Batch.test_the_lines_of_a_run": UNITS + "; and a Windows name holds no line break",
    # output_tests.py
    "Faults.test_every_write_fails_in_turn_as_on_a_full_disk": SHIM,
    "Faults.test_writes_that_store_nothing_are_a_full_disk": SHIM,
    "Faults.test_every_positioned_read_fails_in_turn": SHIM,
    "Faults.test_interrupted_and_partial_writes_are_gone_on_with": SHIM,
    "Faults.test_a_file_size_limit_gives_efbig_not_a_signal": LIMITS,
    "Faults.test_a_failed_store_of_the_file_fails_the_run": SHIM,
    "Faults.test_systems_without_unnamed_files_or_folder_stores": SHIM,
    "Faults.test_a_failed_store_of_the_folder_is_reported_after_the_rename": SHIM,
    "Faults.test_failed_closes_fail_the_run_or_change_nothing": SHIM,
    "Faults.test_faults_in_the_files_of_many": SHIM,
    "Faults.test_a_folder_whose_renames_cannot_refuse_to_replace": SHIM,
    "Faults.test_a_file_whose_process_cannot_start_yet_waits_for_one_to_end": LIMITS,
    "Faults.test_a_full_disk_under_standard_output": SHIM,
    "Files.test_an_older_out_keeps_its_mode_and_as_root_its_owner": MODES,
    "Files.test_a_new_out_is_made_as_the_umask_says": MODES,
    "Files.test_a_symbolic_link_is_written_through": LINKS,
    "Files.test_a_link_that_leads_nowhere_is_refused": LINKS,
    "Files.test_an_older_out_this_user_may_not_write": USERS,
    "Files.test_an_older_out_of_another_user_in_a_sticky_folder": USERS,
    "Files.test_where_the_scratch_file_goes": USERS + "; and " + LINKS,
    "Files.test_scratch_names_that_others_take_cannot_stop_a_run": SHIM,
    "Files.test_outs_that_are_or_lead_to_devices_fifos_or_sockets": NODES,
    "Files.test_a_fifo_that_takes_the_place_of_out_meanwhile_is_left_alone": SHIM,
    "Files.test_links_in_sticky_folders_that_all_may_write": USERS + "; and " + LINKS,
    "Files.test_long_names_and_names_that_cannot_be": SHIM + " (it counts the calls with it)",
    "Files.test_a_loop_of_links_is_refused": LINKS,
    "Files.test_a_folder_that_cannot_be_written_gives_the_reason": USERS,
    "Inputs.test_fifos_sockets_and_devices_are_refused_at_once": NODES,
    "Inputs.test_a_folder_a_block_device_and_links_as_inputs": NODES,
    "Inputs.test_an_input_replaced_at_its_open_is_read_as_opened": SHIM,
    "Inputs.test_a_picture_that_shrinks_while_it_is_saved": SHIM,
    "Inputs.test_a_picture_rewritten_once_it_was_read_is_saved_as_read": SHIM,
    "Inputs.test_a_fits_file_that_shrinks_while_it_is_loaded": SHIM,
    # units_tests.py
    "Refusals.test_no_name_of_an_existing_file": UNITS,
    "Sentences.test_text_and_short_files[cut.fits.gz]": UNPACKED,
    "Sentences.test_text_and_short_files[gzip trailer of 256 MiB]": UNPACKED,
    "Sentences.test_text_and_short_files[cut after 40 bytes]": UNITS + " (CFITSIO's reading)",
    "Sentences.test_text_and_short_files[cut after 160 bytes]": UNITS + " (CFITSIO's reading)",
    "Sentences.test_pictures_say_whether_the_host_saves_them": NAME,
    "Sentences.test_why_the_filter_refused_it_from_its_units": UNITS,
    "Sentences.test_images_too_large_even_as_a_copy_get_no_command": UNITS,
}


class PopenInFiles(subprocess.Popen):
    """subprocess.Popen for the suites: output asked for as a pipe is caught in a file, and
    communicate() gives it once the program has ended. Standard input is /dev/null unless
    the case gives one."""

    def __init__(self, args, **options):
        self.caught = {}
        for stream in ("stdout", "stderr"):
            if options.get(stream) == subprocess.PIPE:
                self.caught[stream] = options[stream] = tempfile.TemporaryFile()
        if options.get("stderr") == subprocess.STDOUT and "stdout" in self.caught:
            options["stderr"] = self.caught["stdout"]
        self.as_text = any(options.get(k) for k in ("text", "universal_newlines", "encoding",
                                                       "errors"))
        self.decoding = (options.get("encoding") or "utf-8", options.get("errors") or "strict")
        options.setdefault("stdin", subprocess.DEVNULL)
        super().__init__(args, **options)

    def communicate(self, input=None, timeout=None):
        if not self.caught:
            return super().communicate(input, timeout)
        if input is not None and self.stdin:
            self.stdin.write(input.encode(self.decoding[0]) if self.as_text else input)
        if self.stdin:
            self.stdin.close()
        self.wait(timeout)
        return tuple(self.read_caught(stream) for stream in ("stdout", "stderr"))

    def read_caught(self, stream):
        f = self.caught.get(stream)
        if f is None:
            return None
        f.seek(0)
        data = f.read()
        return data.decode(*self.decoding) if self.as_text else data


def excluded_subtests(case_class):
    """case_class with its subTest checking the rows of its tables that NOT_ON_WINDOWS
    names: such a row runs, and must fail (it is then shown as skipped, with the reason);
    one that passes fails the case, since it should no longer be named there."""
    real = case_class.subTest
    if getattr(real, "checks_windows_rows", False):
        return case_class

    @contextlib.contextmanager
    def sub_test(self, msg=unittest.case._subtest_msg_sentinel, **params):
        row = msg if msg is not unittest.case._subtest_msg_sentinel else ", ".join(
            "%s=%r" % item for item in params.items())
        reason = NOT_ON_WINDOWS.get("%s.%s[%s]" % (case_class.__name__, self._testMethodName, row))
        with real(self, msg, **params):
            if reason is None:
                yield
                return
            try:
                yield
            except Exception:
                raise unittest.SkipTest("not on Windows: " + reason)
            self.fail("passes on Windows: take it out of NOT_ON_WINDOWS")

    sub_test.checks_windows_rows = True
    case_class.subTest = sub_test
    return case_class


def without_windows_cases(suite):
    kept = unittest.TestSuite()
    for test in suite:
        excluded_subtests(type(test))
        name = "%s.%s" % (type(test).__name__, test._testMethodName)
        if name in NOT_ON_WINDOWS:
            setattr(test, test._testMethodName,
                    unittest.skip("not on Windows: " + NOT_ON_WINDOWS[name])(lambda: None))
        kept.addTest(test)
    return kept


def host(program, sample, workdir):
    import host_tests
    host_tests.PROGRAM, host_tests.SAMPLE, host_tests.WORKDIR = program, sample, workdir
    return host_tests, {"info": host_tests.Info, "load": host_tests.Load,
                        "save": host_tests.Save, "batch": host_tests.Batch}


def pictures(program, sample, workdir):
    import pictures_tests
    pictures_tests.PROGRAM, pictures_tests.WORKDIR = program, workdir
    return pictures_tests, {"pgm": pictures_tests.Pgm, "png": pictures_tests.Png,
                            "tiff": pictures_tests.Tiff, "meant": pictures_tests.AsMeant,
                            "written": pictures_tests.Written}


def output(program, sample, workdir):
    import output_tests
    output_tests.PROGRAM, output_tests.SAMPLE, output_tests.WORKDIR = program, sample, workdir
    os.makedirs(workdir, exist_ok=True)
    code, err, output_tests.MEMORY_BASE_KIB = output_tests.run_measured("--help")
    assert code == 0, err
    return output_tests, {"faults": output_tests.Faults, "files": output_tests.Files,
                          "kills": output_tests.Kills, "inputs": output_tests.Inputs}


def units(program, sample, workdir):
    import units_tests
    units_tests.PROGRAM, units_tests.WORKDIR = program, workdir
    units_tests.HOSTILE = os.path.join(os.path.dirname(sample), "hostile")
    units_tests.UNITS_LISTED = False
    return units_tests, {"refusals": units_tests.Refusals, "units": units_tests.Units,
                         "lines": units_tests.Lines, "sentences": units_tests.Sentences,
                         "names": units_tests.Names, "cfitsio": units_tests.CfitsioProcess}


SUITES = {"host": host, "pictures": pictures, "output": output, "units": units}


def main():
    suite, group, program, sample, workdir = sys.argv[1:6]
    program, sample = os.path.abspath(program), os.path.abspath(sample)
    subprocess.Popen = PopenInFiles
    module, classes = SUITES[suite](program, sample, workdir)
    module.host_run.run_group(workdir, classes, group, chosen=without_windows_cases)


if __name__ == "__main__":
    main()
