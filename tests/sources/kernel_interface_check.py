#!/usr/bin/env python3
"""docs/kernel-interface.md against the headers it describes.

Every record's fields, offsets and size (kernel/KrnRecords.h, and the filter's own records
in Common/Io, whose 32-bit fields sit at 4 x their place), every code, flag and size
(kernel/KrnResult.h, Common/Io/FitFormat.h, FitFileEnds.h), the source units, the import
numbers (kernel/quorril.def), the entry points, the services' and the callbacks' C
declarations: each must be on the page with the header's value, and each on the page must be
in a header. Usage: kernel_interface_check.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
problems = []


def read(relative):
    return (root / relative).read_text()


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def normal(declaration):
    """A C declaration with its spacing made canonical."""
    declaration = re.sub(r"\s+", " ", declaration).strip()
    declaration = re.sub(r"\s*([(),*])\s*", r"\1", declaration)
    return declaration.replace(",", ", ")


def compare(what, in_headers, on_page):
    for name in sorted(set(in_headers) | set(on_page)):
        if name not in on_page:
            problems.append(f"{what} {name}: {in_headers[name]} in the headers, missing on the page")
        elif name not in in_headers:
            problems.append(f"{what} {name}: {on_page[name]} on the page, in no header")
        elif in_headers[name] != on_page[name]:
            problems.append(f"{what} {name}: {in_headers[name]} in the headers, {on_page[name]} on the page")


# --- the headers -------------------------------------------------------------------------

def kernel_records():
    text = read("kernel/KrnRecords.h")
    records = {}
    for record, field, offset in re.findall(r"KRN_FIELD_AT\((\w+),\s*(\w+),\s*(\d+)\)", text):
        records.setdefault(record, {"fields": {}})["fields"][field] = int(offset)
    for record, size in re.findall(r"static_assert\(sizeof\((\w+)\)\s*==\s*(\d+)", text):
        records.setdefault(record, {"fields": {}})["size"] = int(size)
    # A named field without its offset assert would escape the page's check.
    for record, body in re.findall(r"struct (\w+) \{(.*?)\};", strip_comments(text), re.S):
        for field in re.findall(r"(\w+)(?:\[\d+\])?;", body):
            if not field.startswith("opaque") and field not in records[record]["fields"]:
                problems.append(f"{record}.{field} has no KRN_FIELD_AT in KrnRecords.h")
    return records


def filter_records():
    """The filter's own records: every field 32 bits wide, so at 4 x its place."""
    records = {}
    for header in ("Common/Io/FitState.h", "Common/Io/FitHeaderWriter.h"):
        text = strip_comments(read(header))
        for record, body in re.findall(r"struct (\w+) \{(.*?)\};", text, re.S):
            fields = re.findall(r"(int32_t|\w+\*)\s+(\w+);", body)
            declared = re.findall(r";", body)
            if len(fields) != len(declared):
                problems.append(f"{record} in {header} has a field that is not 32 bits wide")
            records[record] = {"fields": {f: 4 * k for k, (_, f) in enumerate(fields)},
                               "size": 4 * len(fields)}
    return records


def constant_value(expression):
    if re.fullmatch(r"-\d+", expression):
        return int(expression)
    if not re.fullmatch(r"[0-9a-fA-Fx |]+", expression):
        raise SystemExit(f"cannot read the value {expression!r}")
    value = 0
    for part in expression.split("|"):
        value |= int(part.strip(), 0)
    return value


def constants():
    found = {}
    for header in ("kernel/KrnResult.h", "Common/Io/FitFormat.h", "Common/Io/FitFileEnds.h"):
        text = strip_comments(read(header))
        for body in re.findall(r"enum[^{]*\{(.*?)\}", text, re.S):
            for name, expression in re.findall(r"(\w+)\s*=\s*([^,]+)", body):
                found[name] = constant_value(expression.strip())
    return found


def source_units():
    units = {}
    for header in ("Common/Fit/FltReadFile.h", "Common/Io/FitUnit.h"):
        for name, literal in re.findall(r'#define (FIT_UNIT_\w+) L"(.*)"', read(header)):
            units[name] = literal.replace("\\\\", "\\")
    return units


def import_numbers():
    return {name: int(number)
            for name, number in re.findall(r"^\s*(krn\w+) @(\d+) NONAME", read("kernel/quorril.def"), re.M)}


def declarations(header, pattern):
    """Each declaration of the header, its calling-convention words taken out."""
    text = strip_comments(read(header))
    text = re.sub(r"\b(KRN_SERVICE|KRN_EXPORT|KRN_CALL)\b", "", text)
    return {m.group(2): normal(m.group(0).rstrip(";")) for m in re.finditer(pattern, text, re.S)}


def service_declarations():
    return declarations("kernel/KrnServices.h", r"(int32_t|void\*)\s*\**\s*(krn\w+)\s*\([^)]*\);")


def entry_declarations():
    return declarations("Common/Fit/FltExports.h", r"(int32_t)\s+(flt\w+)\s*\([^)]*\);")


def callback_declarations():
    text = strip_comments(read("kernel/KrnCallbacks.h"))
    found = {}
    for result, name, parameters in re.findall(
            r"typedef\s+(\w+)\s*\(\s*KRN_CALL\s*\*\s*(\w+)\)\s*\(([^)]*)\);", text, re.S):
        found[name] = normal(f"{result} {name}({parameters})")
    return found


# --- the page ----------------------------------------------------------------------------

page = read("docs/kernel-interface.md")


def page_records():
    records = {}
    current = None
    for line in page.splitlines():
        heading = re.match(r"### `(\w+)` \((\d+) bytes\)", line)
        if heading:
            current = records[heading.group(1)] = {"fields": {}, "size": int(heading.group(2))}
        elif line.startswith("#"):
            current = None
        elif current is not None:
            row = re.match(r"\| (\d+) \| `(\w+)` \|", line)
            if row:
                current["fields"][row.group(2)] = int(row.group(1))
    return records


def page_constants():
    found = {}
    for value, name in re.findall(r"^\| (-?\d+) \| `((?:FLT|KRN|FIT)_\w+)` \|", page, re.M):
        if name.startswith("FIT_UNIT_"):
            continue
        found[name] = int(value)
    return found


def page_units():
    return dict((name, unit) for unit, name in
                re.findall(r"^\| `([^`]+)` \| `(FIT_UNIT_\w+)` \|", page, re.M))


def page_imports():
    return {name: int(number) for number, name in re.findall(r"^\| (\d+) \| `(krn\w+)` \|", page, re.M)}


def page_code_declarations():
    found = {}
    for block in re.findall(r"```c\n(.*?)```", page, re.S):
        for m in re.finditer(r"(int32_t|void\*)\s*\**\s*(\w+)\s*\([^)]*\);", block, re.S):
            found[m.group(2)] = normal(m.group(0).rstrip(";"))
    return found


def page_entry_records():
    return dict(re.findall(r"^\| `(flt\w+)` \| `(\w+)` \|", page, re.M))


# --- the comparison ----------------------------------------------------------------------

records_in_headers = {**kernel_records(), **filter_records()}
records_on_page = page_records()
compare("record", {r: v.get("size") for r, v in records_in_headers.items()},
        {r: v["size"] for r, v in records_on_page.items()})
for record in set(records_in_headers) & set(records_on_page):
    compare(f"field of {record}", records_in_headers[record]["fields"],
            records_on_page[record]["fields"])

compare("constant", constants(), page_constants())
compare("source unit", source_units(), page_units())
compare("import number", import_numbers(), page_imports())

code = page_code_declarations()
services = service_declarations()
compare("service", {n: n for n in services}, {n: n for n in import_numbers()})
compare("declaration", {**services, **entry_declarations(), **callback_declarations()}, code)

entries = entry_declarations()
records_of_entries = {name: re.search(r"\((\w+)\*", d).group(1) for name, d in entries.items()}
compare("entry point", records_of_entries, page_entry_records())

if problems:
    print("docs/kernel-interface.md disagrees with the headers:")
    for p in problems:
        print("  " + p)
    sys.exit(1)
print(f"docs/kernel-interface.md agrees with the headers: {len(records_in_headers)} records, "
      f"{sum(len(v['fields']) for v in records_in_headers.values())} fields, "
      f"{len(constants())} codes and flags, {len(import_numbers())} import numbers, "
      f"{len(code)} declarations")
