"""The Debian package, made by CPack from the build and installed as a user installs it.

    debian_package_tests.py BUILD WORKDIR VERSION SAMPLE

Packs BUILD's DEB into WORKDIR, reads it with dpkg-deb and lintian, then makes a fresh
Debian 12 root (mmdebstrap: apt and what it needs, nothing else, i386 added) in which
`apt-get install ./fltfits_VERSION_i386.deb` must bring every library the program needs,
and runs the installed quorril-fits once on SAMPLE. The pages it lists come from astropy.
"""
import json
import os
import shutil
import subprocess
import sys
import unittest

from astropy.io import fits

BUILD = WORKDIR = VERSION = SAMPLE = None
PACKAGE = None


def output(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=True, **options).stdout


def make_package():
    folder = os.path.join(WORKDIR, "packages")
    shutil.rmtree(folder, ignore_errors=True)
    output("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
           "-B", folder)
    return os.path.join(folder, "fltfits_%s_i386.deb" % VERSION)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global PACKAGE
        PACKAGE = make_package()

    def test_control_names_the_package_and_its_libraries(self):
        fields = dict(line.split(": ", 1) for line in
                      output("dpkg-deb", "-f", PACKAGE).splitlines() if ": " in line)
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("fltfits", VERSION, "i386"))
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        for library in ["libpng16-16", "libtiff6", "zlib1g", "libcfitsio10", "libc6"]:
            self.assertIn(library, depends)
        files = output("dpkg-deb", "-c", PACKAGE)
        for path in ["./usr/bin/quorril-fits", "./usr/lib/libfltfits.so", "./usr/lib/libquorril.so",
                     "./usr/include/fltfits/KrnRecords.h", "./usr/share/doc/fltfits/copyright",
                     "./usr/share/doc/fltfits/changelog.gz", "./usr/share/man/man1/quorril-fits.1.gz"]:
            self.assertIn(path, files)
        self.assertNotIn(".debug", files)

    def test_lintian_finds_no_error(self):
        done = subprocess.run(["lintian", "--tag-display-limit", "0", PACKAGE],
                              capture_output=True, text=True)
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertIn(done.returncode, (0, 2), done.stderr)  # 2: warnings only

    def test_installs_with_apt_on_a_fresh_root_and_runs(self):
        results = os.path.join(WORKDIR, "results")
        shutil.rmtree(results, ignore_errors=True)
        os.makedirs(results)
        shutil.copy(PACKAGE, results)
        shutil.copy(SAMPLE, os.path.join(results, "sample.fits"))
        run_inside = ("cd /root/results && apt-get install -y -q ./%s >apt.log 2>&1 && "
                      "quorril-fits --version >version.txt && "
                      "quorril-fits info --json sample.fits >info.json && "
                      "quorril-fits load sample.fits page1.png" % os.path.basename(PACKAGE))
        done = subprocess.run(
            ["mmdebstrap", "--variant=apt", "--architectures=amd64,i386", "--quiet",
             "--customize-hook=copy-in %s /root" % results,
             "--customize-hook=chroot \"$1\" sh -c '%s'" % run_inside,
             "--customize-hook=copy-out /root/results %s" % WORKDIR,
             "bookworm", "/dev/null"], capture_output=True, text=True, timeout=280)
        log = os.path.join(results, "apt.log")
        self.assertEqual(done.returncode, 0,
                         done.stderr[-3000:] + (open(log).read()[-2000:] if os.path.exists(log) else ""))
        with open(os.path.join(results, "version.txt")) as f:
            self.assertEqual(f.read(), "quorril-fits %s\n" % VERSION)
        with open(os.path.join(results, "info.json")) as f:
            pages = json.load(f)["pages"]
        with fits.open(SAMPLE) as hdul:
            expected = [(h.data.shape[1], h.data.shape[0]) for h in hdul
                        if h.is_image and h.data is not None and h.data.ndim == 2]
        self.assertEqual([(p["width"], p["height"]) for p in pages], expected)
        with open(os.path.join(results, "page1.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


def main():
    global BUILD, WORKDIR, VERSION, SAMPLE
    BUILD, WORKDIR, VERSION, SAMPLE = sys.argv[1:5]
    os.makedirs(WORKDIR, exist_ok=True)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(DebianPackage)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
