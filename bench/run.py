#!/usr/bin/python3
"""Runs every comparison of the benchmark side by side and prints the table of ratios.

Each round runs every contender of every group once (each run times a few repetitions in
its own process), so that the machine's drift reaches all contenders alike; the figures are
medians over all rounds, and only ratios within a group are read.

Usage: run.py --build DIR --data DIR [--rounds N] [--out FILE] [--only WORD] [--against DIR]
(--only WORD: just the groups whose name holds WORD, e.g. "info", with their targets; the
memory and instruction tables are then left out. --against DIR: the filter of a second build
folder runs in the same rounds as one more contender of each group, "fltInfo, against" and so
on, for a before-and-after comparison on the same machine state)
"""
import argparse
import datetime
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time


def run_timed(command):
    """Runs a contender; returns its check line and its times in seconds."""
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    check = next((l[6:] for l in out.splitlines() if l.startswith("check ")), "")
    times = [float(l.split()[1]) for l in out.splitlines() if l.startswith("time ")]
    return check, times


def run_process(command, reps):
    """Times a whole program, start-up included, reps times."""
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return "", times


def settle(paths):
    """Puts every input in the page cache the same way, whatever happened to it before:
    evicted, then read once front to back (so the kernel's read-ahead fills the cache)."""
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        os.fsync(fd)  # written out first, so that no write-back runs during the rounds
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        while os.read(fd, 1 << 20):
            pass
        os.close(fd)


def fields(check):
    return dict(item.split("=", 1) for item in check.split() if "=" in item)


class Contender:
    def __init__(self, name, runner, expect=None):
        self.name = name
        self.runner = runner      # () -> (check, times)
        self.expect = expect or {}  # fields the check line must show
        self.times = []
        self.check = None

    def run(self):
        check, times = self.runner()
        got = fields(check)
        for key, value in self.expect.items():
            if got.get(key) != str(value):
                sys.exit("%s: %s is %s, expected %s (%s)" % (self.name, key, got.get(key),
                                                             value, check))
        self.check = check
        self.times += times

    def median(self):
        return statistics.median(self.times)


def groups(build, data, expected, peers):
    bench = os.path.join(build, "bench", "fltfits_bench")
    result = []
    for bits in (8, 16, 32):
        name = "image%d.fits" % bits
        path = os.path.join(data, name)
        e = expected[name]
        rows = {"rows": e["height"], "sum": e["sum"]}
        result.append(("load %d-bit 8192 x 8192" % bits, [
            Contender("fltLoad", lambda p=path: run_timed([bench, "load", p, "1", "2"]),
                      dict(rows, result=1, allocations=1, live=1)),
            Contender("minimal reader", lambda p=path: run_timed([bench, "read", p, "2"]), rows),
            Contender("CFITSIO fits_read_pix",
                      lambda p=path: run_timed([os.path.join(peers, "cfitsio_read"), p, "2"]), rows),
            Contender("cat > /dev/null",
                      lambda p=path: run_process(["sh", "-c", 'cat "$0" > /dev/null', p], 2)),
        ]))
    for bits in (8, 16, 32):
        out_filter = os.path.join(data, "saved-filter-%d.fits" % bits)
        out_minimal = os.path.join(data, "saved-minimal-%d.fits" % bits)
        result.append(("save %d-bit 8192 x 8192" % bits, [
            Contender("fltSave", lambda b=bits, o=out_filter:
                      run_timed([bench, "save", str(b), o, "2"]), {"saved": 1}),
            Contender("minimal writer", lambda b=bits, o=out_minimal:
                      run_timed([bench, "write", str(b), o, "2"]), {"saved": 1}),
        ]))
    for name, label, reps in (("extensions2000.fits", "info of 2,000 IMAGE extensions", "10"),
                              ("table.fits", "info of the file with a 200 MiB table", "5")):
        path = os.path.join(data, name)
        e = expected[name]
        result.append((label, [
            Contender("fltInfo", lambda p=path, r=reps: run_timed([bench, "info", p, r]),
                      {"pages": e["pages"]}),
            Contender("minimal walker", lambda p=path, r=reps: run_timed([bench, "walk", p, r]),
                      {"pages": e["pages"]}),
            Contender("CFITSIO HDU listing", lambda p=path, r=reps:
                      run_timed([os.path.join(peers, "cfitsio_list"), p, r]),
                      {"hdus": e["hdus"], "images": e["pages"]}),
        ]))
        result.append((label + ", whole programs", [
            Contender("fltInfo", lambda p=path: run_process([bench, "once-info", p], 3)),
            Contender("CFITSIO HDU listing", lambda p=path:
                      run_process([os.path.join(peers, "cfitsio_list"), p, "0"], 3)),
        ]))
    host = os.path.join(build, "tools", "quorril-fits", "quorril-fits")
    for count, reps in ((1000, 3), (5000, 1)):
        name = "extensions%d.fits" % count
        path = os.path.join(data, name)
        result.append(("host info of %s IMAGE extensions" % format(count, ","), [
            Contender("fltInfo (quorril-fits info)", lambda p=path, r=reps, e=expected[name]:
                      run_host_info(host, p, r, e["pages"])),
        ]))
    return result


# stiff with its defaults (no configuration file), quiet, and no XML report beside.
STIFF = ["stiff", "{input}", "-c", "/dev/null", "-WRITE_XML", "N", "-VERBOSE_TYPE", "QUIET",
         "-OUTFILE_NAME", "{out}"]
# The host's conversions of 8192 x 8192 sky images beside Debian's peers (each when
# installed), as whole programs, one run a round: (group, input, the host's arguments after
# "load INPUT OUT", OUT's extension, the peer, its command with {input} and {out}).
CONVERSIONS = [
    ("convert: 16-bit PNG of sky16.fits", "sky16.fits", [], "png",
     "fitspng", ["fitspng", "-B", "16", "-o", "{out}", "{input}"]),
    ("convert: 8-bit PNG preview of sky16.fits", "sky16.fits", ["--stretch", "percentile"], "png",
     "fitspng", ["fitspng", "-o", "{out}", "{input}"]),
    ("convert: 8-bit PNG of sky8.fits", "sky8.fits", [], "png",
     "fitspng", ["fitspng", "-o", "{out}", "{input}"]),
    ("convert: 16-bit TIFF of sky16.fits", "sky16.fits", [], "tif",
     "stiff", STIFF + ["-BITS_PER_CHANNEL", "16"]),
    ("convert: 8-bit TIFF preview of sky16.fits", "sky16.fits", ["--stretch", "percentile"], "tif",
     "stiff", STIFF),
]
# The goals of the host's conversions: its time over the peer's at most the bound.
CONVERSION_TARGETS = [
    ("convert: 16-bit PNG of sky16.fits", 0.5),
    ("convert: 8-bit PNG preview of sky16.fits", 0.5),
    ("convert: 8-bit PNG of sky8.fits", 0.5),
    ("convert: 16-bit TIFF of sky16.fits", 1.0),
    ("convert: 8-bit TIFF preview of sky16.fits", 1.0),
]


def conversion_groups(build, data):
    """The conversion groups whose peer is installed; every output goes to DATA/converted."""
    host = os.path.join(build, "tools", "quorril-fits", "quorril-fits")
    folder = os.path.join(data, "converted")
    os.makedirs(folder, exist_ok=True)
    result = []
    for group, name, options, kind, peer, command in CONVERSIONS:
        if shutil.which(peer) is None:
            print("%s: %s is not installed, the group is left out" % (group, peer), file=sys.stderr)
            continue
        source = os.path.join(data, name)
        mine = os.path.join(folder, "host-%d.%s" % (len(result), kind))
        theirs = os.path.join(folder, "peer-%d.%s" % (len(result), kind))
        peer_command = [w.format(input=source, out=theirs) for w in command]
        result.append((group, [
            Contender("quorril-fits", lambda s=source, m=mine, o=options:
                      run_process([host, "load", s, m] + o, 1)),
            Contender(peer, lambda c=peer_command: run_process(c, 1)),
        ]))
    return result


# The host's PNG files against libpng's defaults on the same samples, the bounds
# (at most 5 % larger on sky pictures, 25 % on smooth ones): (what, input, the host's options
# after "load INPUT OUT", the kind of picture in bench/png/measure.py, bound).
PNG_SIZE_TARGETS = [
    ("16-bit PNG of sky16.fits", "sky16.fits", [], "sky, 16 bits", 1.05),
    ("8-bit PNG preview of sky16.fits", "sky16.fits", ["--stretch", "percentile"],
     "sky preview, 8 bits", 1.05),
    ("8-bit PNG of sky8.fits", "sky8.fits", [], "sky, 8 bits", 1.05),
    ("16-bit PNG of smooth16.fits", "smooth16.fits", [], "smooth, 16 bits", 1.25),
    ("8-bit PNG of smooth8.fits", "smooth8.fits", [], "smooth, 8 bits", 1.25),
]


def libpng_sizes(build, data):
    """libpng's size of each kind of picture at its defaults (bench/png's png_settings, the
    host's i386 libpng and zlib), computed once (about 40 s) and kept in DATA/png."""
    record = os.path.join(data, "png", "libpng-sizes.json")
    if os.path.exists(record):
        with open(record) as f:
            return json.load(f)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "png"))
    from measure import KINDS, samples
    tool = os.path.join(build, "bench", "png", "png_settings")
    os.makedirs(os.path.dirname(record), exist_ok=True)
    sizes = {}
    for kind, name, bits in KINDS:
        picture = samples(data, name)
        raw = record + ".raw"
        picture.tofile(raw)
        out = subprocess.run([tool, raw, str(picture.shape[1]), str(picture.shape[0]),
                              str(bits), "1", "libpng"], check=True, capture_output=True,
                             text=True).stdout
        os.remove(raw)
        sizes[kind] = int(out.split()[-1])
    with open(record, "w") as f:
        json.dump(sizes, f)
    return sizes


def png_size_lines(build, data):
    """Each PNG_SIZE_TARGETS picture written by the host once (untimed, top down, as
    libpng is given the samples), its size over libpng's."""
    host = os.path.join(build, "tools", "quorril-fits", "quorril-fits")
    reference = libpng_sizes(build, data)
    out = os.path.join(data, "converted", "size.png")
    lines = []
    for what, name, options, kind, bound in PNG_SIZE_TARGETS:
        subprocess.run([host, "load", os.path.join(data, name), out, "--top-down"] + options,
                       check=True)
        ratio = os.path.getsize(out) / reference[kind]
        os.remove(out)
        lines.append("| size of the %s: quorril-fits / libpng's defaults | %.3f | %.2f | %s |" % (
            what, ratio, bound, "yes" if ratio <= bound else "NO"))
    return lines


def conversion_lines(table, by_name):
    present = set(g for g, _ in table)
    lines = []
    for group, bound in CONVERSION_TARGETS:
        if group in present:
            peer = next(c.name for c in dict(table)[group] if c.name != "quorril-fits")
            ratio = by_name[(group, "quorril-fits")].median() / by_name[(group, peer)].median()
            lines.append("| %s: quorril-fits / %s | %.2f | %.2f | %s |" % (
                group, peer, ratio, bound, "yes" if ratio <= bound else "NO"))
    return lines


def check_conversions(data):
    """The host's 16-bit PNG holds every sample of sky16.fits (bottom row first, as the host
    writes by default); the outputs are removed afterwards (about 400 MiB together)."""
    folder = os.path.join(data, "converted")
    host_png = os.path.join(folder, "host-0.png")
    if os.path.exists(host_png):
        from astropy.io import fits
        from PIL import Image
        import numpy as np
        Image.MAX_IMAGE_PIXELS = None
        stored = np.flipud(fits.getdata(os.path.join(data, "sky16.fits")).astype(np.int64))
        if not np.array_equal(np.array(Image.open(host_png)).astype(np.int64), stored):
            sys.exit("%s does not hold the samples of sky16.fits" % host_png)
    shutil.rmtree(folder, ignore_errors=True)


def run_host_info(host, path, reps, pages):
    """The host's listing of every page, timed as a whole program; its first line must name
    the page count."""
    out = subprocess.run([host, "info", path], check=True, capture_output=True, text=True).stdout
    if not out.startswith("%s: %d pages" % (path, pages)):
        sys.exit("quorril-fits info %s: %s" % (path, out.splitlines()[0]))
    return run_process([host, "info", path], reps)


# The input each group reads (the saves read none), so that --only settles just those.
INPUT_OF = {"load %d-bit 8192 x 8192" % b: "image%d.fits" % b for b in (8, 16, 32)}
for _group, _input, *_ in CONVERSIONS:
    INPUT_OF[_group] = _input
for _name, _label in (("extensions2000.fits", "info of 2,000 IMAGE extensions"),
                      ("table.fits", "info of the file with a 200 MiB table")):
    INPUT_OF[_label] = INPUT_OF[_label + ", whole programs"] = _name
for _count in (1000, 5000):
    INPUT_OF["host info of %s IMAGE extensions" % format(_count, ",")] = "extensions%d.fits" % _count


# (group, contender, yardstick, bound): contender's median over yardstick's at most bound.
TARGETS = [
    ("load %d-bit 8192 x 8192", "fltLoad", "minimal reader", 1.15),
    ("load %d-bit 8192 x 8192", "fltLoad", "CFITSIO fits_read_pix", 0.6),
    ("save %d-bit 8192 x 8192", "fltSave", "minimal writer", 1.15),
]
FIXED_TARGETS = [
    ("info of 2,000 IMAGE extensions", "fltInfo", "minimal walker", 1.5),
    ("info of 2,000 IMAGE extensions", "fltInfo", "CFITSIO HDU listing", 0.3),
    ("info of the file with a 200 MiB table, whole programs", "fltInfo", "CFITSIO HDU listing", 1.0),
]
# Ratios printed without a bound: the in-process table walk cannot come near CFITSIO's one
# seek (bench/README.md says why), so only the whole programs are held to a bound.
FIGURES = [
    ("info of the file with a 200 MiB table", "fltInfo", "CFITSIO HDU listing"),
]
# (group, contender, bound in seconds): the contender's median at most bound.
SECONDS_TARGETS = [
    ("host info of 1,000 IMAGE extensions", "fltInfo (quorril-fits info)", 0.2),
    ("host info of 5,000 IMAGE extensions", "fltInfo (quorril-fits info)", 3.0),
]


def check_saves(data):
    """fltSave's files pass fitsverify and hold the same data as the minimal writer's;
    both are removed afterwards (1 GiB together)."""
    for bits in (8, 16, 32):
        saved = os.path.join(data, "saved-filter-%d.fits" % bits)
        minimal = os.path.join(data, "saved-minimal-%d.fits" % bits)
        verify = subprocess.run(["fitsverify", "-q", saved], capture_output=True, text=True)
        if verify.returncode != 0 or "verification OK" not in verify.stdout:
            sys.exit("fitsverify refuses %s: %s" % (saved, verify.stdout + verify.stderr))
        if subprocess.run(["cmp", "-s", "-i", "2880", saved, minimal]).returncode != 0:
            sys.exit("%s and %s differ after the header" % (saved, minimal))
        os.remove(saved)
        os.remove(minimal)


def callgrind_total(command, function):
    """Total instructions (Ir) of function and all it calls, for one run of command."""
    out_file = "/tmp/fltfits-bench-callgrind.%d" % os.getpid()
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                    "--toggle-collect=" + function] + command,
                   check=True, capture_output=True)
    with open(out_file) as f:
        text = f.read()
    os.remove(out_file)
    return int(re.search(r"^(?:summary|totals): (\d+)", text, re.M).group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--peers", help="folder of cfitsio_read and cfitsio_list")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--out")
    parser.add_argument("--only", help="run only the groups whose name holds this word")
    parser.add_argument("--against", help="a second build folder whose filter runs beside")
    args = parser.parse_args()
    peers = args.peers or args.build
    with open(os.path.join(args.data, "expected.json")) as f:
        expected = json.load(f)
    table = groups(args.build, args.data, expected, peers)
    table += conversion_groups(args.build, args.data)
    if args.against:
        # The other build's filter contenders, each beside its own.
        other = groups(args.against, args.data, expected, peers)
        for (_, cs), (_, theirs) in zip(table, other):
            for c in theirs:
                if c.name.startswith("flt"):
                    c.name += ", against"
                    cs.insert(1, c)
    inputs = sorted(expected)
    if args.only:
        table = [(g, cs) for g, cs in table if args.only in g]
        inputs = [name for name in inputs if any(INPUT_OF.get(g) == name for g, _ in table)]
    settle([os.path.join(args.data, name) for name in inputs])

    for round_number in range(args.rounds):
        print("round %d of %d" % (round_number + 1, args.rounds), file=sys.stderr)
        for _, contenders in table:
            # Every other round in the opposite order, so that no contender always goes first.
            for c in contenders if round_number % 2 == 0 else reversed(contenders):
                c.run()

    if any(g.startswith("save") for g, _ in table):
        check_saves(args.data)
    converting = any(g.startswith("convert") for g, _ in table)
    if converting:
        sizes = png_size_lines(args.build, args.data)
        check_conversions(args.data)

    by_name = {(g, c.name): c for g, cs in table for c in cs}
    lines = ["Run of %s, %d rounds; medians in ms." % (datetime.date.today().isoformat(),
                                                       args.rounds), ""]
    lines += ["| group | contender | median ms | samples |", "|---|---|---:|---:|"]
    for g, cs in table:
        for c in cs:
            lines.append("| %s | %s | %.3f | %d |" % (g, c.name, c.median() * 1e3, len(c.times)))
    lines += ["", "| target | ratio | bound | met |", "|---|---:|---:|---|"]
    targets = [(g % b, c, y, bound) for g, c, y, bound in TARGETS for b in (8, 16, 32)]
    targets += FIXED_TARGETS
    present = set(g for g, _ in table)
    for g, c, y, bound in targets:
        if g not in present:
            continue
        ratio = by_name[(g, c)].median() / by_name[(g, y)].median()
        lines.append("| %s: %s / %s | %.2f | %.2f | %s |" % (g, c, y, ratio, bound,
                                                             "yes" if ratio <= bound else "NO"))
    for g, c, bound in SECONDS_TARGETS:
        if g not in present:
            continue
        seconds = by_name[(g, c)].median()
        lines.append("| %s: %s, seconds | %.2f | %.2f | %s |" % (g, c, seconds, bound,
                                                                 "yes" if seconds <= bound else "NO"))
    for bits in (8, 16, 32):
        g = "load %d-bit 8192 x 8192" % bits
        if g not in present:
            continue
        ratio = by_name[(g, "fltLoad")].median() / by_name[(g, "cat > /dev/null")].median()
        lines.append("| %s: fltLoad / cat (the floor) | %.2f | | |" % (g, ratio))
    for g, c, y in FIGURES:
        if g in present:
            ratio = by_name[(g, c)].median() / by_name[(g, y)].median()
            lines.append("| %s: %s / %s | %.2f | | |" % (g, c, y, ratio))
    lines += conversion_lines(table, by_name)
    if converting:
        lines += sizes

    for g, cs in table:
        for c in cs:
            if c.name.endswith(", against"):
                mine = by_name[(g, c.name[:-len(", against")])]
                lines.append("| %s: %s / %s | %.2f | | |" % (g, mine.name, c.name,
                                                             mine.median() / c.median()))

    bench = os.path.join(args.build, "bench", "fltfits_bench")
    if args.only:
        finish(lines, args.out)
        return
    lines += ["", "Memory: the kernel blocks live while the first row is delivered, and the "
              "allocations of the whole load (probe's ledger and call log).", "",
              "| load | allocations | live blocks (bytes) |", "|---|---:|---|"]
    memory_cases = [("image%d.fits" % b, 1) for b in (8, 16, 32)]
    memory_cases += [("extensions2000.fits", 2001), ("table.fits", 2)]
    for name, page in memory_cases:
        check, _ = run_timed([bench, "load", os.path.join(args.data, name), str(page), "0"])
        f = fields(check)
        blocks = re.findall(r"block=(\d+)", check)
        lines.append("| %s page %d | %s | %s |" % (name, page, f["allocations"], ", ".join(blocks)))

    lines += ["", "Instructions (callgrind, total Ir of the call and all it calls):", "",
              "| call | Ir |", "|---|---:|"]
    for label, mode, name, function in (
            ("fltLoad of image16.fits", "once-load", "image16.fits", "fltLoad"),
            ("fltInfo of extensions2000.fits", "once-info", "extensions2000.fits", "fltInfo")):
        ir = callgrind_total([bench, mode, os.path.join(args.data, name)], function)
        lines.append("| %s | %d |" % (label, ir))
    finish(lines, args.out)


def finish(lines, out):
    text = "\n".join(lines) + "\n"
    print(text)
    if out:
        with open(out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
