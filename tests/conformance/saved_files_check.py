#!/usr/bin/python3
"""Checks the files that saved_file_writer made through fltSave with independent readers:
fitsverify must find 0 warnings and 0 errors, and astropy must read, without a single
warning, one image whose rows are the bitmap's rows in the order the save's row order
asks (4: bitmap row 0 first in the file; any other code: the last bitmap row first).

    saved_files_check.py FOLDER
"""
import os
import re
import subprocess
import sys
import warnings

import numpy as np
from astropy.io import fits

SAMPLE_TYPES = {8: np.dtype("u1"), 16: np.dtype("<i2"), 32: np.dtype(">i4")}
SUMMARY = re.compile(r"Verification found (\d+) warning\(s\) and (\d+) error\(s\)")


def fitsverify_problems(path):
    run = subprocess.run(["fitsverify", path], capture_output=True, text=True)
    found = SUMMARY.search(run.stdout)
    if not found:
        return [f"fitsverify gave no summary:\n{run.stdout}{run.stderr}"]
    if found.group(1) != "0" or found.group(2) != "0":
        return [f"fitsverify: {found.group(0)}\n{run.stdout}"]
    return []


def astropy_problems(path, rows_path, bits, width, height, row_order):
    # 16-bit rows come from the kernel low byte first; 32-bit rows are written as delivered.
    with open(rows_path, "rb") as f:
        bitmap = np.frombuffer(f.read(), dtype=SAMPLE_TYPES[bits]).reshape(height, width)
    in_file = bitmap if row_order == 4 else bitmap[::-1]
    problems = []
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # any warning of astropy's fails the file
        try:
            with fits.open(path, memmap=False) as hdul:
                hdul.verify("exception")
                if len(hdul) != 1:
                    problems.append(f"astropy reads {len(hdul)} HDUs")
                header, data = hdul[0].header, hdul[0].data
                if header["BITPIX"] != bits:
                    problems.append(f"BITPIX {header['BITPIX']}")
                if (header["NAXIS1"], header["NAXIS2"]) != (width, height):
                    problems.append(f"axes {header['NAXIS1']} x {header['NAXIS2']}")
                if data is None or data.shape != in_file.shape or not np.array_equal(data, in_file):
                    problems.append("astropy reads other rows than the bitmap's")
        except Exception as error:
            problems.append(f"astropy: {type(error).__name__}: {error}")
    return problems


def main(folder):
    with open(os.path.join(folder, "list.txt")) as f:
        saves = [line.split() for line in f if line.strip()]
    if not saves:
        sys.exit("no saved files listed")
    failed = 0
    for name, *numbers in saves:
        bits, width, height, row_order = (int(n) for n in numbers)
        path = os.path.join(folder, name + ".fits")
        problems = fitsverify_problems(path) + astropy_problems(
            path, os.path.join(folder, name + ".rows"), bits, width, height, row_order)
        print(f"{name}: {'ok' if not problems else 'FAILED'}")
        for p in problems:
            print("   ", p)
        failed += bool(problems)
    print(f"{len(saves) - failed} of {len(saves)} saved files verify clean")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
