#!/usr/bin/python3
"""Writes FITS files of the kinds real writers produce, and what astropy reads in each.

    make_fixtures.py fixtures DIR   the conformance set and DIR/manifest.txt
    make_fixtures.py sample PATH    the multi-page sample the command-line host shows

Run with Debian's python3 (python3-astropy, python3-numpy). The files are written by
astropy, one by CFITSIO's imcopy (libcfitsio-bin); the few that astropy cannot write
(EXTEND = F beside extensions, a missing final fill, cut files) are astropy's files with
bytes patched or cut afterwards.

manifest.txt is line based. Each file is a group of lines:

    file NAME
    size BYTES                       the file's length as written
    kind TEXT                        what sort of file it is, for people
    astropy TEXT                     what astropy makes of the file as it stands
    hdu KEY VALUE ...                one line per header unit, in file order
    end

An hdu line holds, as astropy read the complete file (before any cut):
    type PRIMARY|GROUPS|IMAGE|BINTABLE|TABLE   the unit's kind
    bitpix N                                   its BITPIX
    axes N1,N2,...                             NAXIS1, NAXIS2, ...; "-" for NAXIS = 0
    extend T|F|-                               the primary's EXTEND; "-" when absent
    header OFFSET                              where the header begins
    cards END                                  the offset just behind its END card
    data OFFSET                                where its data begin
    bytes N                                    the data's length by the FITS standard
    crc HEX                                    image units only: CRC-32 of the stored samples
                                               (big-endian, unscaled) that astropy decoded,
                                               over the bytes that are in the file
"""
import os
import subprocess
import sys
import warnings
import zlib

import numpy as np
from astropy.io import fits

BLOCK = 2880
CARD = 80


# --- images --------------------------------------------------------------------------

def sky(height, width, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    image = 1000.0 + 30.0 * x / width + 60.0 * y / height + rng.normal(0, 8, (height, width))
    for _ in range(12):
        cy, cx = rng.uniform(0, height), rng.uniform(0, width)
        image += rng.uniform(2000, 30000) * np.exp(-((y - cy) ** 2 + (x - cx) ** 2) / 6.0)
    return image


def noise(shape, dtype, seed):
    """Samples over the whole range of the type, so that sign bits and both bytes vary."""
    info = np.iinfo(dtype)
    rng = np.random.default_rng(seed)
    return rng.integers(info.min, info.max, size=shape, dtype=dtype, endpoint=True)


def image(height, width, bits, seed):
    dtype = {8: np.uint8, 16: np.int16, 32: np.int32, 64: np.int64}[bits]
    return noise((height, width), dtype, seed)


# --- the files -----------------------------------------------------------------------

def sample_hdus():
    """The command-line host's sample: a 16-bit primary stored with BZERO 32768, an 8-bit
    IMAGE extension, a binary table the filter passes over, and a 32-bit IMAGE extension."""
    primary = fits.PrimaryHDU(np.clip(sky(96, 128, 1), 0, 65535).astype(np.uint16))
    primary.header["OBJECT"] = "Sample field"
    thumb = fits.ImageHDU((sky(48, 64, 2) / 128).clip(0, 255).astype(np.uint8), name="THUMB")
    table = fits.BinTableHDU.from_columns(
        [fits.Column(name="ID", format="J", array=np.arange(500)),
         fits.Column(name="FLUX", format="E", array=np.linspace(0, 1, 500))], name="CATALOG")
    deep = fits.ImageHDU((sky(40, 50, 3) * 1000).astype(np.int32), name="DEEP")
    return [primary, thumb, table, deep]


def write(path, hdus):
    fits.HDUList(hdus).writeto(path, overwrite=True)


def set_extend_false(path):
    """astropy always writes EXTEND = T when extensions follow; a few writers do not."""
    with open(path, "r+b") as f:
        header = f.read(BLOCK)
        at = header.find(b"EXTEND  =")
        assert at >= 0 and at % CARD == 0 and header[at + 29:at + 30] == b"T"
        f.seek(at + 29)
        f.write(b"F")


def cut(path, length):
    with open(path, "r+b") as f:
        f.truncate(length)


def many_cards(header, count, tag):
    for k in range(count):
        header[f"{tag}{k:04d}"] = (k * 37 % 1000, "one of many cards")
    for k in range(count // 4):
        header.add_history(f"step {k} of a long reduction")


def build_set(directory):
    """Yields (name, kind, maker) in the manifest's order; maker(path) writes the file and
    returns the length to cut it to, or None."""
    def plain(bits, height, width, seed):
        return lambda p: write(p, [fits.PrimaryHDU(image(height, width, bits, seed))])

    yield "plain8.fits", "plain 8-bit image", plain(8, 30, 41, 1)
    yield "plain16.fits", "plain 16-bit image", plain(16, 25, 37, 2)
    yield "plain32.fits", "plain 32-bit image", plain(32, 19, 23, 3)

    def unsigned16(p):
        data = noise((27, 35), np.uint16, 4)
        data[0, :4] = [0, 1, 32768, 65535]
        write(p, [fits.PrimaryHDU(data)])
    yield "bzero16.fits", "16-bit image with BZERO = 32768 (unsigned samples)", unsigned16

    def float_primary(p):
        write(p, [fits.PrimaryHDU(sky(20, 30, 5).astype(np.float32))])
    yield "float-primary.fits", "float (-32) primary image", float_primary

    def multi(p):
        table = fits.BinTableHDU.from_columns(
            [fits.Column(name="ID", format="J", array=np.arange(3000)),
             fits.Column(name="RA", format="D", array=np.linspace(0, 360, 3000)),
             fits.Column(name="NAME", format="8A", array=[f"s{k}" for k in range(3000)])])
        write(p, [fits.PrimaryHDU(image(40, 60, 16, 6)), table,
                  fits.ImageHDU(image(33, 50, 8, 7)), fits.ImageHDU(image(21, 17, 32, 8))])
    yield ("multi-ext.fits",
           "primary image, BINTABLE of 3000 rows, 8-bit and 32-bit IMAGE extensions", multi)

    def ascii_table(p):
        table = fits.TableHDU.from_columns(
            [fits.Column(name="ID", format="I6", array=np.arange(400)),
             fits.Column(name="MAG", format="F8.3", array=np.linspace(10, 20, 400))])
        write(p, [fits.PrimaryHDU(image(12, 16, 8, 9)), table,
                  fits.ImageHDU(image(22, 31, 16, 10))])
    yield "ascii-table.fits", "ASCII TABLE before an IMAGE extension", ascii_table

    def cube(p):
        write(p, [fits.PrimaryHDU(image(10, 12, 8, 11)), fits.ImageHDU(image(20, 30, 16, 12)),
                  fits.ImageHDU(noise((5, 40, 50), np.int16, 13)),
                  fits.ImageHDU(image(15, 25, 32, 14))])
    yield "cube-between.fits", "3-D cube extension (NAXIS3 = 5) between two 2-D extensions", cube

    def single_plane(p):
        write(p, [fits.PrimaryHDU(image(8, 9, 8, 15)),
                  fits.ImageHDU(noise((1, 26, 34), np.int16, 16))])
    yield "naxis3-one.fits", "extension of NAXIS = 3 with NAXIS3 = 1", single_plane

    def spectrum(p):
        write(p, [fits.PrimaryHDU(image(6, 7, 16, 17)),
                  fits.ImageHDU(noise((1500,), np.int32, 18))])
    yield "spectrum.fits", "1-D extension (a spectrum, NAXIS = 1)", spectrum

    def empty_extension(p):
        write(p, [fits.PrimaryHDU(image(9, 12, 16, 48)), fits.ImageHDU(name="EMPTY"),
                  fits.ImageHDU(image(14, 10, 8, 49))])
    yield ("empty-ext.fits", "IMAGE extension without data (NAXIS = 0) between two images",
           empty_extension)

    def empty_cube(p):
        write(p, [fits.PrimaryHDU(np.zeros((3, 4), np.uint8)),
                  fits.ImageHDU(np.zeros((0, 20, 30), np.int16)),
                  fits.ImageHDU(np.arange(42, dtype=np.uint8).reshape(6, 7))])
    yield ("empty-cube-ext.fits", "IMAGE extension of shape (0, 20, 30): NAXIS3 = 0, no data",
           empty_cube)

    def cfitsio_plane(p):
        # CFITSIO's imcopy cuts plane 3 out of a cube into a new file of its own writing.
        source = p[:-len(".fits")] + "-source.fits"
        write(source, [fits.PrimaryHDU(), fits.ImageHDU(noise((4, 21, 27), np.int16, 50))])
        subprocess.run(["imcopy", source + "[1][*,*,3:3]", p], check=True, capture_output=True)
        os.remove(source)
    yield ("cfitsio-plane.fits", "written by CFITSIO: a cube's plane cut out by imcopy",
           cfitsio_plane)

    def compressed(p):
        write(p, [fits.PrimaryHDU(image(16, 20, 16, 19)),
                  fits.CompImageHDU(image(64, 80, 16, 20), compression_type="RICE_1"),
                  fits.ImageHDU(image(11, 13, 8, 21))])
    yield ("tile-compressed.fits",
           "tile-compressed image (a BINTABLE) between a primary and an IMAGE extension",
           compressed)

    def groups(p):
        data = fits.GroupData(noise((6, 1, 3, 2, 4), np.int16, 22), bitpix=16,
                              parnames=["UU", "VV", "WW"],
                              pardata=[np.zeros(6), np.ones(6), np.arange(6.0)])
        write(p, [fits.GroupsHDU(data), fits.ImageHDU(image(10, 10, 8, 23))])
    yield "random-groups.fits", "random-groups primary, then an IMAGE extension", groups

    def empty_primary(p):
        write(p, [fits.PrimaryHDU(), fits.ImageHDU(image(30, 40, 16, 24)),
                  fits.ImageHDU(image(20, 20, 8, 25))])
    yield "empty-primary.fits", "primary with NAXIS = 0, then IMAGE extensions", empty_primary

    def float_ext(p):
        write(p, [fits.PrimaryHDU(image(10, 10, 16, 26)), fits.ImageHDU(image(5, 5, 8, 27)),
                  fits.ImageHDU(sky(20, 20, 28).astype(np.float32))])
    yield "float-ext.fits", "float (-32) IMAGE extension after a valid primary", float_ext

    def int64_ext(p):
        write(p, [fits.PrimaryHDU(image(10, 10, 16, 29)), fits.ImageHDU(image(9, 9, 64, 30))])
    yield "int64-ext.fits", "64-bit IMAGE extension after a valid primary", int64_ext

    def extend_false(p):
        write(p, [fits.PrimaryHDU(image(14, 18, 16, 31)), fits.ImageHDU(image(12, 12, 8, 32))])
        set_extend_false(p)
    yield "extend-false.fits", "EXTEND = F with an IMAGE extension present", extend_false

    def long_headers(p):
        primary = fits.PrimaryHDU(image(24, 28, 16, 33))
        many_cards(primary.header, 160, "P")
        ext = fits.ImageHDU(image(18, 22, 32, 34))
        many_cards(ext.header, 90, "E")
        write(p, [primary, ext])
    yield "many-cards.fits", "headers of many cards over several blocks", long_headers

    def long_string(p):
        primary = fits.PrimaryHDU(image(9, 11, 8, 35))
        primary.header["NOTE"] = "primary " + "a long observer's note, " * 12
        ext = fits.ImageHDU(image(13, 17, 16, 36))
        ext.header["PROGRAM"] = "extension " + "continued over CONTINUE cards; " * 15
        write(p, [primary, ext, fits.ImageHDU(image(7, 5, 8, 37))])
    yield "continue-cards.fits", "long string values on CONTINUE cards", long_string

    def exact_blocks(p):
        # 48 x 30 x 2 = 2880 and 72 x 80 = 5760 bytes: no fill behind either.
        write(p, [fits.PrimaryHDU(image(30, 48, 16, 38)), fits.ImageHDU(image(80, 72, 8, 39)),
                  fits.ImageHDU(image(6, 10, 32, 40))])
    yield "exact-blocks.fits", "data ending exactly on block boundaries", exact_blocks

    def no_fill(p):
        write(p, [fits.PrimaryHDU(image(10, 10, 16, 41)), fits.ImageHDU(image(17, 33, 8, 42))])
        return last_data_end(p)
    yield "no-final-fill.fits", "final data fill missing", no_fill

    def header_cut(card_boundary):
        def make(p):
            ext = fits.ImageHDU(image(10, 10, 16, 44))
            many_cards(ext.header, 60, "C")
            write(p, [fits.PrimaryHDU(image(12, 14, 8, 43)), fits.ImageHDU(image(8, 9, 32, 45)),
                      ext])
            start = units(p)[-1]["header"]
            # mid-card inside the first block, or exactly at the end of that block
            return start + (BLOCK if card_boundary else 1000)
        return make
    yield "cut-in-header.fits", "cut inside an extension header (mid-card)", header_cut(False)
    yield ("cut-at-header-block.fits",
           "cut at a block boundary inside an extension header", header_cut(True))

    def data_cut(p):
        write(p, [fits.PrimaryHDU(image(12, 14, 8, 46)), fits.ImageHDU(image(30, 40, 16, 47))])
        last = units(p)[-1]
        return last["data"] + 13 * 80 + 57  # 13 whole rows of 80 bytes, then part of one
    yield "cut-in-data.fits", "cut inside the last extension's data", data_cut

    yield ("sample.fits", "the command-line host's sample (tests/data/sample.fits)",
           lambda p: write(p, sample_hdus()))


# --- what astropy reads --------------------------------------------------------------

def units(path):
    """The header units of a complete file as astropy reads them, physical kinds kept."""
    out = []
    with open(path, "rb") as raw_file:
        raw = raw_file.read()
    with fits.open(path, do_not_scale_image_data=True, disable_image_compression=True,
                   memmap=False) as hdul:
        for index, hdu in enumerate(hdul):
            info = hdu.fileinfo()
            cards_end = end_card_end(raw, info["hdrLoc"])
            # The header as its cards stand: an opened HDU list mends EXTEND on its own.
            h = fits.Header.fromstring(raw[info["hdrLoc"]:cards_end].decode("ascii"))
            naxis = h["NAXIS"]
            axes = [h[f"NAXIS{k}"] for k in range(1, naxis + 1)]
            groups = index == 0 and h.get("GROUPS", False) is True
            kind = "GROUPS" if groups else ("PRIMARY" if index == 0 else h["XTENSION"].strip())
            counted = axes[1:] if groups else axes
            elements = int(np.prod(counted)) if counted else 0
            elements = h.get("GCOUNT", 1) * (h.get("PCOUNT", 0) + elements)
            unit = {
                "type": kind,
                "bitpix": h["BITPIX"],
                "axes": ",".join(str(a) for a in axes) or "-",
                "extend": "-" if index else {True: "T", False: "F"}.get(h.get("EXTEND"), "-"),
                "header": info["hdrLoc"],
                "cards": cards_end,
                "data": info["datLoc"],
                "bytes": abs(h["BITPIX"]) // 8 * elements,
            }
            if kind in ("PRIMARY", "IMAGE") and naxis > 0:
                data = hdu.data
                unit["stored"] = data.astype(data.dtype.newbyteorder(">"), copy=False).tobytes()
            out.append(unit)
    return out


def end_card_end(raw, start):
    for at in range(start, len(raw) - CARD + 1, CARD):
        if raw[at:at + 8] == b"END     ":
            return at + CARD
    raise ValueError("no END card")


def check_no_stray_xtension(path, complete):
    """The conformance test's walk takes only real header starts for XTENSION cards."""
    starts = {u["header"] for u in complete}
    with open(path, "rb") as f:
        raw = f.read()
    for at in range(0, len(raw), BLOCK):
        assert at in starts or raw[at:at + 8] != b"XTENSION", f"{path}: XTENSION at {at}"


def last_data_end(path):
    last = units(path)[-1]
    return last["data"] + last["bytes"]


def astropy_reading(path):
    """What astropy does with the file as it stands: its HDUs, warnings and errors."""
    notes = []
    described = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            with fits.open(path, memmap=False) as hdul:
                for hdu in hdul:
                    described.append(describe_hdu(hdu))
        except Exception as error:  # astropy's refusal is part of what it does
            notes.append(f"error: {type(error).__name__}: {first_line(error)}")
    for w in caught:
        if issubclass(w.category, ResourceWarning):
            continue
        note = f"warning: {first_line(w.message)}"
        if note not in notes:
            notes.append(note)
    return "; ".join(described + notes)


def first_line(message):
    return str(message).strip().splitlines()[0].rstrip(".")


def describe_hdu(hdu):
    kind = type(hdu).__name__
    if isinstance(hdu, fits.GroupsHDU):
        return f"{kind} of {hdu.header['GCOUNT']} groups"
    if isinstance(hdu, (fits.BinTableHDU, fits.TableHDU)):
        return f"{kind} of {hdu.header['NAXIS2']} rows"
    if hdu.data is None:
        return f"{kind} without data"
    shape = "x".join(str(n) for n in reversed(hdu.data.shape))
    return f"{kind} {hdu.data.dtype.name} {shape}"


def manifest_lines(name, kind, path):
    size = os.path.getsize(path)
    lines = [f"file {name}", f"size {size}", f"kind {kind}", f"astropy {astropy_reading(path)}"]
    return lines


def hdu_line(unit, size):
    fields = [f"{key} {unit[key]}" for key in
              ("type", "bitpix", "axes", "extend", "header", "cards", "data", "bytes")]
    if "stored" in unit:
        present = unit["stored"][:max(0, size - unit["data"])]
        fields.append(f"crc {zlib.crc32(present):08x}")
    return "hdu " + " ".join(fields)


def make_fixtures(directory):
    os.makedirs(directory, exist_ok=True)
    for old in os.listdir(directory):
        if old.endswith(".fits") or old == "manifest.txt":
            os.remove(os.path.join(directory, old))
    lines = ["# FITS files written by astropy, and what astropy reads in each (make_fixtures.py)"]
    for name, kind, maker in build_set(directory):
        path = os.path.join(directory, name)
        cut_to = maker(path)
        complete = units(path)  # read before the cut: what the whole file held
        check_no_stray_xtension(path, complete)
        if cut_to is not None:
            cut(path, cut_to)
        lines += manifest_lines(name, kind, path)
        lines += [hdu_line(u, os.path.getsize(path)) for u in complete]
        lines.append("end")
    with open(os.path.join(directory, "manifest.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) == 3 and argv[1] == "fixtures":
        make_fixtures(argv[2])
    elif len(argv) == 3 and argv[1] == "sample":
        write(argv[2], sample_hdus())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
