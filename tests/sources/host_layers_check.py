#!/usr/bin/env python3
"""The host's floors: no file of tools/quorril-fits includes a folder above its own.

Each folder has a floor (FLOORS, drawn in docs/architecture.md); the files directly in
tools/quorril-fits/ are the ground floor, main.cpp (and manual/, the build's program that
makes the manual page) the top. A file may include its own
folder, the ground floor and folders on lower floors; neither a folder on its own floor nor
one above it. Headers from outside the host (kernel/, Common/Io, quorril/, the system) are
below every floor. A folder without a floor fails too: give it one here and in the drawing.
Usage: host_layers_check.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

FLOORS = {
    "input": 1,
    "output": 2,
    "pictures": 3,
    "describing": 3,
    "filter": 4,
    "previews": 4,
    "load": 5,
    "commands": 6,
    # The program's entry (main, or wmain) that calls hostMain of main.cpp.
    "start": 7,
    # The Windows side of each interface that differs by platform, above every floor whose
    # interface it gives.
    "platform": 8,
    "manual": 9,  # the program that makes the manual page from the help text, beside main.cpp
}
GROUND = 0
TOP = 9  # main.cpp

root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
host = root / "tools" / "quorril-fits"
problems = []


def floor_of_file(path):
    relative = path.relative_to(host)
    if len(relative.parts) == 1:
        return (TOP if relative.name == "main.cpp" else GROUND), None
    folder = relative.parts[0]
    if folder not in FLOORS:
        problems.append(f"{relative}: the folder {folder}/ has no floor in {Path(__file__).name}")
        return None, folder
    return FLOORS[folder], folder


def floor_of_include(name):
    """The floor of an included header, or None when it is not the host's."""
    parts = name.split("/")
    if len(parts) == 1:
        return (GROUND, None) if (host / name).is_file() else (None, None)
    if parts[0] in FLOORS and (host / name).is_file():
        return FLOORS[parts[0]], parts[0]
    if (host / parts[0]).is_dir():
        problems.append(f"an include of {name}: the folder {parts[0]}/ has no floor")
    return None, None


files = sorted(p for p in host.rglob("*") if p.suffix in (".h", ".cpp", ".c"))
if not files:
    raise SystemExit(f"no sources under {host}")
for path in files:
    floor, folder = floor_of_file(path)
    if floor is None:
        continue
    for number, line in enumerate(path.read_text().splitlines(), 1):
        m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
        if not m:
            continue
        included, its_folder = floor_of_include(m.group(1))
        if included is None or its_folder == folder:
            continue
        if included >= floor and not (included == GROUND and floor == GROUND):
            problems.append(f"{path.relative_to(host)}:{number}: includes {m.group(1)}, "
                            f"floor {included}, from floor {floor}")

if problems:
    print("The host's floors are broken (docs/architecture.md):")
    for p in problems:
        print("  " + p)
    sys.exit(1)
print(f"{len(files)} sources of the host include only their own folder and the floors below")
