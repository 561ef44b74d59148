"""What is shipped, checked in an installed tree.

    release_tests.py linux BUILD WORKDIR VERSION SAMPLE READELF
    release_tests.py win32 BUILD WORKDIR VERSION OBJDUMP WINDRES SAMPLE WINE_RUN WINEPREFIX

Both install BUILD into WORKDIR/installed with cmake --install. linux then moves the tree to
WORKDIR/moved and runs quorril-fits from there; it reads the dynamic section, program
headers and imports of every shipped ELF file. win32 reads the version resource and the
header flags of the DLLs and the program, and runs the program under Wine from a copy of
the tree in a folder whose name has a space and letters beyond ASCII. VERSION is the project's, as CMake has it.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = WORKDIR = VERSION = None
TOOLS = []
TREE = None


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def install(folder):
    shutil.rmtree(folder, ignore_errors=True)
    output("cmake", "--install", BUILD, "--prefix", folder)


def shipped_binaries(tree):
    """Every installed file that is a program or library (its debug file aside)."""
    found = []
    for root, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(root, name)
            if name.endswith(".debug"):
                continue
            with open(path, "rb") as f:
                magic = f.read(4)
            if magic == b"\x7fELF" or magic[:2] == b"MZ":
                found.append(path)
    return sorted(found)


class Linux(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global TREE
        install(os.path.join(WORKDIR, "installed"))
        TREE = os.path.join(WORKDIR, "moved")
        shutil.rmtree(TREE, ignore_errors=True)
        os.rename(os.path.join(WORKDIR, "installed"), TREE)  # the install prefix is gone

    def program(self, *args):
        done = subprocess.run([os.path.join(TREE, "bin", "quorril-fits"), *args],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def test_the_tree_holds_what_a_user_needs(self):
        for path in ["bin/quorril-fits", "lib/libfltfits.so", "lib/libquorril.so",
                     "include/fltfits/KrnRecords.h", "share/doc/fltfits/LICENSE",
                     "share/doc/fltfits/README.md", "lib/libfltfits.so.debug",
                     "share/man/man1/quorril-fits.1",
                     "share/bash-completion/completions/quorril-fits"]:
            with self.subTest(path):
                self.assertTrue(os.path.isfile(os.path.join(TREE, path)))

    def test_moved_tree_runs_on_its_own_filter(self):
        self.assertEqual(self.program("--version"), (0, "quorril-fits %s\n" % VERSION, ""))
        build_program = os.path.join(BUILD, "tools", "quorril-fits", "quorril-fits")
        expected = subprocess.run([build_program, "info", SAMPLE], capture_output=True,
                                  text=True, check=True).stdout
        self.assertEqual(self.program("info", SAMPLE), (0, expected, ""))
        # The filter is taken beside the program first: a broken one there is what fails.
        beside = os.path.join(TREE, "bin", "libfltfits.so")
        with open(beside, "w") as f:
            f.write("not a library\n")
        code, out, err = self.program("info", SAMPLE)
        os.remove(beside)
        self.assertEqual((code, out), (1, ""))
        self.assertIn("cannot be loaded", err)
        # Without its own filter the moved tree finds none: nothing reaches into the build.
        filter_path = os.path.join(TREE, "lib", "libfltfits.so")
        os.rename(filter_path, filter_path + ".away")
        try:
            code, out, err = self.program("info", SAMPLE)
        finally:
            os.rename(filter_path + ".away", filter_path)
        self.assertEqual((code, out), (1, ""))
        self.assertIn("neither beside this program nor in ../lib", err)

    def test_shipped_elf_files_are_hardened_and_stripped(self):
        binaries = shipped_binaries(TREE)
        self.assertEqual(len(binaries), 3, binaries)
        for path in binaries:
            with self.subTest(os.path.relpath(path, TREE)):
                dynamic = output(TOOLS[0], "-dW", path)
                self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b|\(FLAGS_1\)\s+Flags:.*\bNOW\b")
                self.assertIn("GNU_RELRO", output(TOOLS[0], "-lW", path))
                # A run path may only name the tree's own lib folder.
                for runpath in re.findall(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", dynamic):
                    self.assertEqual(runpath, "$ORIGIN/../lib")
                sections = output(TOOLS[0], "-SW", path)
                self.assertNotIn(".debug_info", sections)
                self.assertIn(".gnu_debuglink", sections)
                self.assertIn("__stack_chk_fail", output(TOOLS[0], "--dyn-syms", "-W", path))
        # _FORTIFY_SOURCE: the host's formatted output goes through the checked calls.
        host_symbols = output(TOOLS[0], "--dyn-syms", "-W", os.path.join(TREE, "bin", "quorril-fits"))
        self.assertRegex(host_symbols, r"__(v?s?n?printf|fprintf)_chk")

    def helps(self):
        """The program's --help and each command's, by command ("" the program's own)."""
        overview = self.program("--help")[1]
        commands = [c for c in re.findall(r"^  quorril-fits (\w+) ", overview, re.M) if c != "COMMAND"]
        self.assertEqual(sorted(set(commands)), ["info", "load", "save"])
        return {"": overview, **{c: self.program(c, "--help")[1] for c in commands}}

    def test_the_manual_page_says_what_the_help_says(self):
        page = os.path.join(TREE, "share", "man", "man1", "quorril-fits.1")
        shown = subprocess.run(["man", "--warnings", "-l", "-P", "cat", page], capture_output=True,
                               text=True, env={**os.environ, "MANWIDTH": "100", "LANG": "C.UTF-8"})
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))  # groff's warnings included
        text = shown.stdout
        # Every minus sign escaped (\-): a bare - is a hyphen to roff, which Debian's man maps
        # back to a minus, but others show as a hyphen, and options no longer paste.
        with open(page) as f:
            source = [line for line in f if not line.startswith('.\\"')]
        self.assertEqual([line for line in source if re.search(r"(?<!\\)-", line)], [])
        self.assertIn('quorril-fits: "quorril-fits - look at FITS images',
                      output("lexgrog", page).replace(page, "quorril-fits"))
        # Each command's section: from its heading to the next heading of either level.
        sections = dict(re.findall(r"^   quorril-fits (\w+)\n(.*?)(?=^ {0,3}\S)", text, re.M | re.S))
        examples = re.search(r"^EXAMPLES\n(.*?)^\S", text, re.M | re.S).group(1)
        for command, help_text in self.helps().items():
            with self.subTest(command or "quorril-fits"):
                where = sections.get(command, "") if command else text
                options = set(re.findall(r"--[a-z][a-z-]*", help_text))
                self.assertTrue(options)
                self.assertEqual(sorted(o for o in options if o not in where), [])
                if command:
                    self.assertRegex(examples, r"\n\s+quorril-fits %s " % command)
                codes = re.search(r"^Exit codes: (.*?)\.\n", help_text, re.M | re.S).group(1)
                for code in codes.split("; "):
                    number, meaning = code.split(" ", 1)
                    self.assertRegex(" ".join(where.split()),
                                     r"\b%s %s" % (number, re.escape(" ".join(meaning.split()))))

    def test_the_examples_of_the_help_work(self):
        folder = tempfile.mkdtemp(dir=WORKDIR)
        for name in ("m31.fits", "m33.fits"):
            shutil.copy(SAMPLE, os.path.join(folder, name))
        program = os.path.join(TREE, "bin", "quorril-fits")
        # The pictures that save's examples take, written by load: 16 bits, and 32 bits.
        for args in (["m31.fits", "camera.png"], ["m31.fits", "scan.tif", "--page", "3"]):
            subprocess.run([program, "load", *args], cwd=folder, check=True, capture_output=True)
        for command, help_text in self.helps().items():
            lines = help_text.split("\nExamples:\n", 1)[1].splitlines() if command else []
            for line in lines:
                with self.subTest(line):
                    self.assertTrue(line.startswith("  quorril-fits %s " % command), line)
                    done = subprocess.run(shlex.quote(program) + line[len("  quorril-fits"):],
                                          shell=True, cwd=folder, capture_output=True,
                                          text=True, timeout=60)
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "pictures"))),
                         ["m%d-page%d.tif" % (n, p) for n in (31, 33) for p in (1, 2, 3)])

    def complete(self, folder, *words, at=None):
        """What the installed completion offers for the word at index `at` (the last when
        not given) of quorril-fits WORDS, in folder, with the tree's bin on PATH."""
        words = ["quorril-fits", *words]
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=%d; _quorril_fits; '
                  'printf "%%s\\n" "${COMPREPLY[@]}"' % (len(words) - 1 if at is None else at + 1))
        path = os.path.join(TREE, "bin") + os.pathsep + os.environ.get("PATH", "")
        done = subprocess.run(["bash", "-c", script, "bash", os.path.join(
            TREE, "share", "bash-completion", "completions", "quorril-fits"), *words],
            cwd=folder, capture_output=True, text=True, timeout=60, env={**os.environ, "PATH": path})
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        return sorted(w for w in done.stdout.split("\n") if w)

    def test_bash_completion(self):
        folder = tempfile.mkdtemp(dir=WORKDIR)
        os.mkdir(os.path.join(folder, "sub"))
        for name in ("a.fits", "b.FITS", "c.fts.gz", "d.png", "e.TIF", "f.pgm", "g.txt"):
            open(os.path.join(folder, name), "w").close()
        fits, pictures = ["a.fits", "b.FITS", "c.fts.gz", "sub"], ["d.png", "e.TIF", "f.pgm", "sub"]
        cases = [  # words, the index completed (the last when None), what is offered
            (["lo"], None, ["load"]),
            ([""], None, ["--help", "--version", "help", "info", "load", "save"]),
            (["help", "s"], None, ["save"]),
            (["info", ""], None, fits),
            (["info", "a.fits", ""], None, fits),
            (["load", ""], None, fits),
            (["load", "a.fits", ""], None, pictures),
            (["load", "a.fits", "--page", "2", "--stretch", "log", ""], None, pictures),
            (["load", "a.fits", "--stretch", "=", "log", ""], None, pictures),
            (["load", "a.fits", "d.png", ""], None, []),
            (["load", "a.fits", "", "--out-dir", "sub"], 2, fits),
            (["load", "a.fits", "--out-dir", ""], None, ["sub"]),
            (["load", "a.fits", "--out-dir=s"], None, ["--out-dir=sub"]),
            (["load", "a.fits", "x.png", "--page", ""], None, ["all"]),
            (["info", "a.fits", "--page", ""], None, []),
            (["load", "a.fits", "x.png", "--stretch", "z"], None, ["zscale"]),
            (["load", "a.fits", "x.png", "--stretch", "=", "s"], None, ["sqrt"]),
            (["load", "a.fits", "x.png", "--stretch=as"], None, ["--stretch=asinh"]),
            (["save", ""], None, pictures),
            (["save", "d.png", ""], None, ["a.fits", "b.FITS", "sub"]),
            (["save", "d.png", "--", "--x"], None, []),
        ]
        for words, at, offered in cases:
            with self.subTest(words=words, at=at):
                self.assertEqual(self.complete(folder, *words, at=at), offered)
        # Every option that a command's help names, and the values that the program names
        # when it refuses a wrong one.
        for command, help_text in self.helps().items():
            if command:
                with self.subTest(command):
                    options = set(re.findall(r"--[a-z][a-z-]*", help_text)) | {"--help"}
                    self.assertEqual(self.complete(folder, command, "--"), sorted(options))
        for command, option in [("load", "--stretch"), ("load", "--compression"),
                                ("load", "--format"), ("save", "--bits")]:
            with self.subTest(option):
                code, _, err = self.program(command, "a.fits", "x.png", option, "nonsense")
                self.assertEqual(code, 2)
                named = re.search(r"%s is (.*), not 'nonsense'" % option, err).group(1)
                self.assertEqual(self.complete(folder, command, "a.fits", "x.png", option, ""),
                                 sorted(re.split(r", | or ", named)))

    def test_the_filter_names_its_version(self):
        comment = output(TOOLS[0], "-p", ".comment", os.path.join(TREE, "lib", "libfltfits.so"))
        self.assertIn("fltfits %s" % VERSION, comment)


class Win32(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global TREE
        TREE = os.path.join(WORKDIR, "installed")
        install(TREE)

    def test_the_filter_carries_the_project_version(self):
        objdump, windres = TOOLS[:2]
        resource = output(windres, "-J", "coff", "-O", "rc", "-i",
                          os.path.join(TREE, "bin", "fltfits.dll"))
        numbers = [int(n) for n in VERSION.split(".")] + [0]
        for field in ("FILEVERSION", "PRODUCTVERSION"):
            with self.subTest(field):
                found = re.search(r"^\s*%s\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+)" % field,
                                  resource, re.M)
                self.assertIsNotNone(found, resource)
                self.assertEqual([int(n) for n in found.groups()], numbers)
        strings = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', resource))
        self.assertEqual(strings.get("FileVersion"), VERSION)
        self.assertEqual(strings.get("ProductVersion"), VERSION)
        self.assertTrue(strings.get("FileDescription"))
        with open(os.path.join(TREE, "share", "doc", "fltfits", "LICENSE")) as f:
            copyright_line = next(line.strip() for line in f if line.startswith("Copyright"))
        self.assertEqual(strings.get("LegalCopyright"), copyright_line)

    def test_shipped_dlls_keep_aslr_and_nx_and_are_stripped(self):
        objdump = TOOLS[0]
        binaries = shipped_binaries(TREE)
        self.assertEqual([os.path.basename(p) for p in binaries],
                         ["fltfits.dll", "quorril-fits.exe", "quorril.dll"])
        for path in binaries:
            with self.subTest(os.path.basename(path)):
                headers = output(objdump, "-p", path)
                self.assertIn("DYNAMIC_BASE", headers)
                self.assertIn("NX_COMPAT", headers)
                sections = output(objdump, "-h", path)
                self.assertNotIn(".debug_info", sections)
                self.assertIn(".gnu_debuglink", sections)


    def test_the_program_needs_only_the_system_and_the_kernel(self):
        """The mingw runtime is linked in: the program imports the system's DLLs and
        quorril.dll, nothing that would have to be shipped beside it."""
        imports = re.findall(r"DLL Name: (\S+)", output(TOOLS[0], "-p",
                                                          os.path.join(TREE, "bin", "quorril-fits.exe")))
        self.assertIn("quorril.dll", imports)
        system = {"kernel32.dll", "msvcrt.dll", "ole32.dll", "user32.dll", "advapi32.dll",
                  "windowscodecs.dll"}
        self.assertLessEqual({n.lower() for n in imports} - {"quorril.dll"}, system, imports)

    def test_the_tree_runs_from_any_folder(self):
        """Copied into a folder named with a space and letters beyond ASCII, away from the
        build, the program finds its DLLs beside itself and reads a file there."""
        wine_run, prefix = TOOLS[2:4]
        moved = os.path.join(WORKDIR, "Données d'essai ß", "fltfits")
        shutil.rmtree(os.path.dirname(moved), ignore_errors=True)
        shutil.copytree(TREE, moved)
        shutil.copyfile(SAMPLE, os.path.join(moved, "échantillon.fits"))

        def program(*args):
            # The DLL folder given to Wine is the tree's own: no other kernel to be found.
            with open(os.path.join(WORKDIR, "out.txt"), "w+b") as out:
                done = subprocess.run(["bash", wine_run, prefix, os.path.join(moved, "bin"),
                                       os.path.join(moved, "bin", "quorril-fits.exe"), *args],
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                                      cwd=moved, timeout=120)
                out.seek(0)
                return done.returncode, out.read().decode()

        self.assertEqual(program("--version"), (0, "quorril-fits %s\n" % VERSION))
        code, out = program("info", "échantillon.fits")
        self.assertEqual(code, 0)
        self.assertEqual(out.splitlines()[0], "échantillon.fits: 3 pages")
        self.assertEqual(program("load", "échantillon.fits", "page 2.png", "--page", "2")[0], 0)
        with open(os.path.join(moved, "page 2.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


def main():
    global BUILD, WORKDIR, VERSION, SAMPLE, TOOLS
    target = sys.argv[1]
    BUILD, WORKDIR, VERSION = sys.argv[2:5]
    if target == "linux":
        SAMPLE, *TOOLS = sys.argv[5:]
    else:
        objdump, windres, SAMPLE, wine_run, prefix = sys.argv[5:]
        TOOLS = [objdump, windres, wine_run, prefix]
    os.makedirs(WORKDIR, exist_ok=True)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase({"linux": Linux, "win32": Win32}[target])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
