#!/usr/bin/python3
"""Writes the hostile FITS files of this folder and manifest.txt, from readable card lists.

    /usr/bin/python3 tests/data/hostile/make_hostile.py [DIR]     (DIR defaults to this folder)

Each file is a list of parts: cards (text, padded to 80 bytes), END, data, fills and cuts.
Beside each file stands the result it must give, by the FITS filter's documented behaviour:

    NAME INFO PAGES LOADS   # why

INFO is the result of fltInfo for page 1; PAGES the page count it reports ("-" when it
fails); LOADS the result of fltLoad for each page in turn, comma separated (for a failed
fltInfo, the one fltLoad of page 1). "stop" means the row callback ended the load: the
test's callback returns 0 at row 1000, which a page of more rows reaches.
Every run must also leave no memory block and no handle behind.
"""
import os
import sys

CARD = 80
BLOCK = 2880


def card(text):
    data = text.encode('latin-1') if isinstance(text, str) else text
    return (data + b' ' * CARD)[:CARD]


def fixed(keyword, value):
    """KEYWORD = value, right-aligned to byte 30 as the standard's fixed format."""
    return card('%-8s= %20s' % (keyword, value))


def free(keyword, text):
    """KEYWORD = text, from byte 11 as written."""
    return card('%-8s= %s' % (keyword, text))


SIMPLE = fixed('SIMPLE', 'T')
EXTEND = fixed('EXTEND', 'T')
END = card('END')


def pad(data, byte=b' '):
    return data + byte * (-len(data) % BLOCK)


def header(*cards, end=True):
    return pad(b''.join(cards) + (END if end else b''))


def samples(count, bytes_per_sample=1, seed=1):
    return bytes(((k * 37 + seed * 11) & 0xFF) for k in range(count * bytes_per_sample))


def unit(bits, width, height, *more, extension=False, seed=1, extend=False):
    """A header unit of an image with its data and fill."""
    first = free('XTENSION', "'IMAGE   '") if extension else SIMPLE
    cards = [first, fixed('BITPIX', bits), fixed('NAXIS', 2), fixed('NAXIS1', width),
             fixed('NAXIS2', height)]
    if extension:
        cards += [fixed('PCOUNT', 0), fixed('GCOUNT', 1)]
    if extend:
        cards.append(EXTEND)
    cards += list(more)
    data = samples(width * height, abs(bits) // 8, seed)
    return header(*cards) + pad(data, b'\0')


def table(xtension="'BINTABLE'", rows=3, row_bytes=4):
    return header(free('XTENSION', xtension), fixed('BITPIX', 8), fixed('NAXIS', 2),
                  fixed('NAXIS1', row_bytes), fixed('NAXIS2', rows), fixed('PCOUNT', 0),
                  fixed('GCOUNT', 1), fixed('TFIELDS', 1), free('TFORM1', "'%dB'" % row_bytes)) + \
        pad(b'\x5a' * rows * row_bytes, b'\0')


def primary(bits=8, width=4, height=3, *more, extend=False):
    return unit(bits, width, height, *more, extend=extend)


# A primary 8-bit 4 x 3 image with EXTEND, then a 16-bit 2 x 2 and an 8-bit 3 x 1 extension:
# six blocks, one header or data area each.
MULTI = primary(extend=True) + unit(16, 2, 2, extension=True, seed=2) + \
    unit(8, 3, 1, extension=True, seed=3)
assert len(MULTI) == 6 * BLOCK

FILES = []


def add(name, data, info, pages, loads, why):
    FILES.append((name, data, info, pages, loads, why))


# --- headers without END, and END lookalikes ------------------------------------------
add('no_end', b''.join([SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2), fixed('NAXIS1', 4),
                        fixed('NAXIS2', 3)]) + b' ' * (BLOCK - 5 * CARD),
    -7, '-', '-7', 'a primary header without END: the card reads run out')
add('end_lookalikes', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2), fixed('NAXIS1', 4),
                             fixed('NAXIS2', 3), card('end'), card(' END'), card('ENDX'),
                             card('END    X'), card('END=    T'), card('COMMENT END'),
                             card(b'END\0    '), end=False),
    -7, '-', '-7', 'end, " END", ENDX, "END    X", END=, END with a NUL: none of them ends the header')
add('end_after_cut_card', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 0), end=False)[:5 * CARD - 3] +
    b'END',
    -7, '-', '-7', 'END in bytes 78 to 80 of a card, not 1 to 8')
add('extension_without_end', primary(extend=True) +
    pad(b''.join([free('XTENSION', "'IMAGE'"), fixed('BITPIX', 8), fixed('NAXIS', 2),
                  fixed('NAXIS1', 2), fixed('NAXIS2', 2)])),
    1, 1, '1', 'an extension header that runs to the end of the file is not a page')

# --- the first card --------------------------------------------------------------------
add('empty', b'', -7, '-', '-7', 'an empty file')
add('short_first_card', SIMPLE[:79], -7, '-', '-7', 'a first card of 79 bytes')
add('simple_no_blank', header(card('SIMPLE  =T'), END), -9, '-', '-9',
    'no blank in byte 10 of SIMPLE')
add('simple_false', header(fixed('SIMPLE', 'F'), END), -9, '-', '-9', 'SIMPLE = F')
add('simple_nul', header(card(b'SIMPLE  = \0                  T'), END), -9, '-', '-9',
    'a NUL before the value of SIMPLE')
add('simple_lower', header(card('simple  =                    T'), END), -9, '-', '-9',
    'a lower-case keyword')

# --- NUL and high bytes in cards -------------------------------------------------------
add('nul_high_comment', primary(8, 4, 3, card(b'COMMENT \0\xff\x80\x00\xfe' * 8)),
    1, 1, '1', 'a card of NUL and high bytes is passed over')
add('nul_bitpix', header(SIMPLE, card(b'BITPIX  = \x008'), fixed('NAXIS', 2)),
    -27, '-', '-27', 'a NUL before the digits of BITPIX gives no digits: 0 bits')
add('high_naxis1', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2),
                          card(b'NAXIS1  = \xff\xfe4'), fixed('NAXIS2', 3)) + pad(b'\0' * 1, b'\0'),
    1, 1, '1', 'high bytes before the digits of NAXIS1 give width 0')

# --- value forms ------------------------------------------------------------------------
add('value_decimal', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2),
                            free('NAXIS1', '4.0'), free('NAXIS2', '3.9E0')) +
    pad(samples(12), b'\0'), 1, 1, '1', '4.0 and 3.9E0 read as 4 and 3')
add('value_quoted', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2),
                           free('NAXIS1', "'4'"), fixed('NAXIS2', 3)),
    1, 1, '1', "'4' has no digits at its start: width 0, three empty rows")
add('value_plus', header(SIMPLE, free('BITPIX', '+8'), fixed('NAXIS', 2),
                         free('NAXIS1', '+4'), free('NAXIS2', '  +3  / rows')) +
    pad(samples(12), b'\0'), 1, 1, '1', 'values with a plus sign and a comment')
add('value_20_digits', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2),
                              free('NAXIS1', '99999999999999999999'), fixed('NAXIS2', 3)),
    -11, '-', '-11', 'a 20-digit width saturates and cannot be carried')
add('value_20_digits_negative', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2),
                                       fixed('NAXIS1', 4),
                                       free('NAXIS2', '-99999999999999999999')),
    -11, '-', '-11', 'a 20-digit negative height')
add('bitpix_64_digits', header(SIMPLE, free('BITPIX', '0' * 60 + '8'), fixed('NAXIS', 2),
                               fixed('NAXIS1', 1), fixed('NAXIS2', 1)) + pad(b'\x07', b'\0'),
    1, 1, '1', 'sixty zeros before the 8 of BITPIX')

# --- NAXIS ------------------------------------------------------------------------------
add('naxis_negative', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', -1)) +
    pad(b'\x07', b'\0'), 1, 1, '1', 'NAXIS = -1: a 1 x 1 image')
add('naxis_zero', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 0), EXTEND) +
    unit(8, 2, 2, extension=True), -144, '-', '-144', 'NAXIS = 0: no page at all')
add('naxis_999', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 999), fixed('NAXIS1', 4),
                        fixed('NAXIS2', 3)), -7, '-', '-7',
    'NAXIS = 999 reads the rest of the file as axes')
add('naxis_max', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2147483647),
                        fixed('NAXIS1', 4), fixed('NAXIS2', 3)), -7, '-', '-7',
    'NAXIS = 2^31 - 1 reads the rest of the file as axes')
add('naxis3_large', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 3), fixed('NAXIS1', 4),
                           fixed('NAXIS2', 3), fixed('NAXIS3', 2)) + pad(samples(24), b'\0'),
    -11, '-', '-11', 'a cube')
add('naxis3_one_zero', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 4), fixed('NAXIS1', 4),
                              fixed('NAXIS2', 3), fixed('NAXIS3', 1), fixed('NAXIS4', 0)) +
    pad(samples(12), b'\0'), -144, '-', '-144', 'NAXIS3 = 1 and NAXIS4 = 0: no data, so no image')
add('naxis1_negative', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2), fixed('NAXIS1', -4),
                              fixed('NAXIS2', 3)), -11, '-', '-11', 'a negative width')
add('naxis2_negative', header(SIMPLE, fixed('BITPIX', 16), fixed('NAXIS', 2), fixed('NAXIS1', 4),
                              fixed('NAXIS2', -2147483648)), -11, '-', '-11',
    'the most negative height')
add('naxis1_max', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2),
                         fixed('NAXIS1', 2147483647), fixed('NAXIS2', 1)), -11, '-', '-11',
    'bits x width is beyond 32 bits')
add('row_fits_data_missing', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2),
                                    fixed('NAXIS1', 16777216), fixed('NAXIS2', 2)),
    1, 1, '-7', 'a 16 MiB row that fits: described, then its data are missing')
add('product_wraps_32', header(SIMPLE, fixed('BITPIX', 32), fixed('NAXIS', 2),
                               fixed('NAXIS1', 65536), fixed('NAXIS2', 65536)), -11, '-', '-11',
    '4 x 65536 x 65536 is 0 in 32 bits')
add('product_wraps_64', header(SIMPLE, fixed('BITPIX', 32), fixed('NAXIS', 2),
                               fixed('NAXIS1', 67108863), fixed('NAXIS2', 2147483647)),
    -11, '-', '-11', 'the data size needs 60 bits')
add('data_end_beyond_31_bits', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2),
                                      fixed('NAXIS1', 268435455), fixed('NAXIS2', 8)),
    -11, '-', '-11', 'data of 2^31 - 8 bytes fit, but not their image size or where they end')
add('no_bitpix_tall', header(SIMPLE, fixed('NAXIS', 2), fixed('NAXIS1', 5),
                             fixed('NAXIS2', 2147483647)), 1, 1, 'stop',
    'no BITPIX: rows of 0 bytes, 2^31 - 1 of them; the callback stops the load')
add('no_naxis', header(SIMPLE, fixed('BITPIX', 16)), 1, 1, '1', 'no NAXIS: a 0 x 0 page')
add('extend_as_axis', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 1), EXTEND) +
    pad(b'\x01', b'\0') + unit(8, 2, 2, extension=True), 1, 1, '1',
    'EXTEND read as the first axis does not start the scan')
add('bitpix_float', primary(-32, 2, 2), -27, '-', '-27', 'a primary of BITPIX -32')
add('bitpix_64', header(SIMPLE, fixed('BITPIX', 64), fixed('NAXIS', 2)), -27, '-', '-27',
    'a primary of BITPIX 64')

# --- cut at every block boundary of a three-page file, and inside its first header --------
for blocks in range(0, 7):
    pages = {0: '-', 1: 1, 2: 1, 3: 2, 4: 2, 5: 3, 6: 3}[blocks]
    loads = {0: '-7', 1: '-7', 2: '1', 3: '1,-7', 4: '1,1', 5: '1,1,-7', 6: '1,1,1'}[blocks]
    add('cut_%d_blocks' % blocks, MULTI[:blocks * BLOCK], -7 if blocks == 0 else 1, pages,
        loads, 'the three-page file cut after %d of its 6 blocks' % blocks)
add('cut_in_primary_header', MULTI[:3 * CARD + 17], -7, '-', '-7',
    'cut inside the fourth card')
add('cut_in_end_card', MULTI[:6 * CARD + 79], -7, '-', '-7', 'the END card one byte short')
add('cut_in_extension_header', MULTI[:2 * BLOCK + 3 * CARD], 1, 1, '1',
    'cut inside the first extension header')
add('cut_in_extension_data', MULTI[:5 * BLOCK + 2], 1, 3, '1,1,-7',
    'cut inside the last extension data')

# --- what follows the last unit -------------------------------------------------------
add('zero_block_after', MULTI + b'\0' * BLOCK, 1, 3, '1,1,1', 'a block of zeros at the end')
add('garbage_after', MULTI + bytes((k * 97 + 13) & 0xFF for k in range(1000)), 1, 3, '1,1,1',
    'a thousand bytes of garbage at the end')
add('short_garbage_after', MULTI + b'\xff' * 50, 1, 3, '1,1,1',
    'fifty bytes at the end, less than a card')
add('extension_past_end', primary(extend=True) +
    header(free('XTENSION', "'IMAGE'"), fixed('BITPIX', 8), fixed('NAXIS', 2),
           fixed('NAXIS1', 1000), fixed('NAXIS2', 1000)) + b'\0' * 100,
    1, 2, '1,-7', 'an extension whose data run past the end of the file')

# --- extension names and kinds --------------------------------------------------------
add('imagex_bintablex', primary(extend=True) +
    header(free('XTENSION', "'IMAGEX  '"), fixed('BITPIX', 8), fixed('NAXIS', 2),
           fixed('NAXIS1', 2), fixed('NAXIS2', 2)) + pad(samples(4), b'\0') +
    table("'BINTABLEX'") + table("'IMAG    '") + table("'' ''"),
    1, 2, '1,1', "'IMAGEX' is an image; 'BINTABLEX', 'IMAG' and blanks are not")
add('extension_bitpix_float', primary(extend=True) + unit(8, 2, 2, extension=True) +
    unit(-32, 2, 2, extension=True), -27, '-', '-27',
    'an extension of BITPIX -32 refuses the whole file')
add('extension_bad_sizes', primary(extend=True) +
    unit(8, -5, 2, extension=True) +
    header(free('XTENSION', "'IMAGE'"), fixed('BITPIX', 16), fixed('NAXIS', 2),
           fixed('NAXIS1', 4), fixed('NAXIS2', 2147483647)) +
    header(free('XTENSION', "'IMAGE'"), fixed('BITPIX', 8), fixed('NAXIS', 2),
           fixed('NAXIS1', 268435455), fixed('NAXIS2', 8)) +
    unit(8, 3, 2, extension=True, seed=5),
    1, 2, '1,1', 'extensions of negative width, huge height and a far end are passed over')
add('extension_cube', primary(extend=True) +
    header(free('XTENSION', "'IMAGE'"), fixed('BITPIX', 8), fixed('NAXIS', 3),
           fixed('NAXIS1', 60), fixed('NAXIS2', 60), fixed('NAXIS3', 2)) +
    pad(samples(7200), b'\0') + unit(8, 3, 2, extension=True, seed=6),
    1, 2, '1,1', 'the scan walks over the data of a cube block by block')
add('extension_naxis_max', primary(extend=True) +
    header(free('XTENSION', "'IMAGE'"), fixed('BITPIX', 8), fixed('NAXIS', 2147483647)) +
    unit(8, 3, 2, extension=True, seed=6),
    1, 2, '1,1', 'an extension NAXIS of 2^31 - 1 reads on into the next header as axes, up to '
    'its BITPIX (-11); that header\'s own NAXIS then wins and the unit is a page')
add('random_groups', header(SIMPLE, fixed('BITPIX', 16), fixed('NAXIS', 3), fixed('NAXIS1', 0),
                            fixed('NAXIS2', 2), fixed('NAXIS3', 3), fixed('GROUPS', 'T'),
                            fixed('PCOUNT', 1), fixed('GCOUNT', 2)) +
    pad(samples(14, 2), b'\0'), -11, '-', '-11', 'random groups: a third axis of 3')
add('random_groups_flat', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 2),
                                 fixed('NAXIS1', 0), fixed('NAXIS2', 4), fixed('GROUPS', 'T'),
                                 fixed('PCOUNT', 2), fixed('GCOUNT', 3)) +
    pad(samples(18), b'\0'), 1, 1, '1', 'random groups of a 1-axis array: width 0')
add('tile_compressed', header(SIMPLE, fixed('BITPIX', 8), fixed('NAXIS', 0), EXTEND) +
    header(free('XTENSION', "'BINTABLE'"), fixed('BITPIX', 8), fixed('NAXIS', 2),
           fixed('NAXIS1', 8), fixed('NAXIS2', 4), fixed('PCOUNT', 64), fixed('GCOUNT', 1),
           fixed('TFIELDS', 1), free('TTYPE1', "'COMPRESSED_DATA'"), free('TFORM1', "'1PB(16)'"),
           fixed('ZIMAGE', 'T'), free('ZCMPTYPE', "'RICE_1  '"), fixed('ZBITPIX', 16),
           fixed('ZNAXIS', 2), fixed('ZNAXIS1', 4), fixed('ZNAXIS2', 4)) +
    pad(bytes(96), b'\0'), -144, '-', '-144',
    'a tile-compressed image: the primary has no axes')
add('tile_compressed_beside_image', primary(extend=True) +
    header(free('XTENSION', "'BINTABLE'"), fixed('BITPIX', 8), fixed('NAXIS', 2),
           fixed('NAXIS1', 8), fixed('NAXIS2', 4), fixed('PCOUNT', 64), fixed('GCOUNT', 1),
           fixed('TFIELDS', 1), free('TFORM1', "'1PB(16)'"), fixed('ZIMAGE', 'T'),
           fixed('ZBITPIX', 8), fixed('ZNAXIS', 2), fixed('ZNAXIS1', 4), fixed('ZNAXIS2', 4)) +
    pad(bytes(96), b'\0'), 1, 1, '1', 'a compressed image beside a plain primary is no page')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    lines = ['# NAME INFO PAGES LOADS  # why (see make_hostile.py)']
    for name, data, info, pages, loads, why in FILES:
        with open(os.path.join(folder, name + '.fits'), 'wb') as f:
            f.write(data)
        lines.append('%s.fits %d %s %s  # %s' % (name, info, pages, loads, why))
    lines.append('# Built by hostile_tests itself, too large to keep: 10,000 extensions of 0 x 0')
    lines.append('# after a 1 x 1 primary gives 1 10001, and loads of pages 1 and 10001 give 1.')
    with open(os.path.join(folder, 'manifest.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
