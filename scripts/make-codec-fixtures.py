#!/usr/bin/env python3
"""Writes the small JPEG, GIF and TIFF fixtures under tests/data/images/.

Uncompressed TIFFs are written here byte by byte so that every tag is under
control; the compressed variants are made from them with tiffcp, the JPEG and
GIF files with ImageMagick's convert. Needs: python3, imagemagick,
libtiff-tools. The tests only read the committed results.

The pixel formulas are repeated in the tests, which check exact values.
"""
import os
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "data", "images")

SHORT, LONG, RATIONAL = 3, 4, 5


def grey8(x, y):
    return (y * 6 + x) * 10


def bit1(x, y):
    # Asymmetric under every flip: 1 is a set bit.
    return 1 if (x * x + 3 * y) % 5 < 2 else 0


def rgb8(x, y):
    return (x * 40, y * 60, 200 - x * 10 - y * 20)


def pack_bits_msb(values, bits):
    out, acc, n = bytearray(), 0, 0
    for v in values:
        acc = (acc << bits) | v
        n += bits
        while n >= 8:
            n -= 8
            out.append((acc >> n) & 0xFF)
            acc &= (1 << n) - 1
    if n:
        out.append((acc << (8 - n)) & 0xFF)
    return bytes(out)


def write_tiff(path, pages, big_endian=False):
    """pages: dicts with width, height, bps, spp, rows (list of row bytes),
    tags (list of (tag, type, values)), rows_per_strip (optional)."""
    e = ">" if big_endian else "<"
    out = bytearray(b"MM\x00\x2a" if big_endian else b"II\x2a\x00")
    out += struct.pack(e + "I", 0)
    prev_next = 4
    for page in pages:
        rows = page["rows"]
        rps = page.get("rows_per_strip", page["height"])
        strips = [b"".join(rows[i:i + rps]) for i in range(0, len(rows), rps)]
        tags = [
            (256, LONG, [page["width"]]),
            (257, LONG, [page["height"]]),
            (258, SHORT, [page["bps"]] * page["spp"]),
            (259, SHORT, [1]),
            (273, LONG, [0] * len(strips)),  # patched below
            (277, SHORT, [page["spp"]]),
            (278, LONG, [rps]),
            (279, LONG, [len(s) for s in strips]),
        ] + page.get("tags", [])
        tags.sort(key=lambda t: t[0])
        ifd = len(out)
        struct.pack_into(e + "I", out, prev_next, ifd)
        size = 2 + 12 * len(tags) + 4
        extra_at = ifd + size
        extra = bytearray()
        entries = []
        for tag, typ, values in tags:
            if typ == RATIONAL:
                payload = b"".join(struct.pack(e + "II", n, d) for n, d in values)
            else:
                payload = b"".join(struct.pack(e + ("H" if typ == SHORT else "I"), v) for v in values)
            entries.append([tag, typ, len(values), payload])
        # Strip data follows the directory and its out-of-line values.
        for ent in entries:
            if len(ent[3]) > 4:
                ent.append(extra_at + len(extra))
                extra += ent[3]
                if len(extra) % 2:
                    extra += b"\0"
        data_at = extra_at + len(extra)
        offsets, pos = [], data_at
        for s in strips:
            offsets.append(pos)
            pos += len(s)
        for ent in entries:
            if ent[0] == 273:
                ent[3] = b"".join(struct.pack(e + "I", o) for o in offsets)
                if len(ent) == 5:
                    extra[ent[4] - extra_at:ent[4] - extra_at + len(ent[3])] = ent[3]
        out += struct.pack(e + "H", len(entries))
        for ent in entries:
            out += struct.pack(e + "HHI", ent[0], ent[1], ent[2])
            if len(ent[3]) > 4:
                out += struct.pack(e + "I", ent[4])
            else:
                out += ent[3].ljust(4, b"\0")
        prev_next = len(out)
        out += struct.pack(e + "I", 0)
        out += extra
        for s in strips:
            out += s
    with open(path, "wb") as f:
        f.write(out)


def grey8_page(width=6, height=4, photometric=1, tags=(), rows_per_strip=None):
    page = dict(width=width, height=height, bps=8, spp=1,
                rows=[bytes(grey8(x, y) for x in range(width)) for y in range(height)],
                tags=[(262, SHORT, [photometric])] + list(tags))
    if rows_per_strip:
        page["rows_per_strip"] = rows_per_strip
    return page


def bilevel_page(width=13, height=5):
    return dict(width=width, height=height, bps=1, spp=1,
                rows=[pack_bits_msb([bit1(x, y) for x in range(width)], 1) for y in range(height)],
                tags=[(262, SHORT, [1])])


def rgb_page(width=6, height=4, alpha=False, tags=()):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes(rgb8(x, y))
            if alpha:
                row.append(255 - 20 * x)
        rows.append(bytes(row))
    extra = [(262, SHORT, [2]), (284, SHORT, [1])] + list(tags)
    if alpha:
        extra.append((338, SHORT, [2]))
    return dict(width=width, height=height, bps=8, spp=4 if alpha else 3, rows=rows, tags=extra)


def run(*args):
    subprocess.run(args, check=True)


def strip_photometric(path):
    """Renames the Photometric tag (262) to Threshholding (263) so that the
    directory stays sorted and the file reads as if the tag were missing."""
    data = bytearray(open(path, "rb").read())
    assert data[:2] == b"II"
    ifd = struct.unpack_from("<I", data, 4)[0]
    count = struct.unpack_from("<H", data, ifd)[0]
    for i in range(count):
        at = ifd + 2 + 12 * i
        if struct.unpack_from("<H", data, at)[0] == 262:
            struct.pack_into("<H", data, at, 263)
            break
    else:
        raise SystemExit("no Photometric tag in " + path)
    open(path, "wb").write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    o = lambda name: os.path.join(OUT, name)
    tmp = tempfile.mkdtemp()
    t = lambda name: os.path.join(tmp, name)

    # --- TIFF -----------------------------------------------------------
    orient = [(274, SHORT, [1])]
    write_tiff(o("tiff_grey8.tif"), [grey8_page(tags=orient)])
    write_tiff(o("tiff_grey8_miniswhite.tif"), [grey8_page(photometric=0)])
    write_tiff(o("tiff_rgb8.tif"), [rgb_page(tags=orient)], big_endian=True)
    write_tiff(o("tiff_rgba8.tif"), [rgb_page(alpha=True)])
    write_tiff(o("tiff_grey8_tallstrip.tif"), [grey8_page(rows_per_strip=1000)])

    # 2-bit grey, width 7 (rows of 14 bits).
    w, h = 7, 3
    write_tiff(o("tiff_grey2.tif"), [dict(width=w, height=h, bps=2, spp=1, tags=[(262, SHORT, [1])],
                                        rows=[pack_bits_msb([(x + y) % 4 for x in range(w)], 2)
                                              for y in range(h)])])
    # 12-bit grey, width 5 (rows of 60 bits): top 8 bits are grey8(x, y).
    w, h = 5, 3
    write_tiff(o("tiff_grey12.tif"), [dict(width=w, height=h, bps=12, spp=1, tags=[(262, SHORT, [1])],
                                         rows=[pack_bits_msb([grey8(x, y) * 16 + (x & 15) for x in range(w)], 12)
                                               for y in range(h)])])
    # 16-bit grey, min-is-black and min-is-white (samples little-endian).
    w, h = 6, 4
    rows16 = [b"".join(struct.pack("<H", grey8(x, y) * 257 + x) for x in range(w)) for y in range(h)]
    write_tiff(o("tiff_grey16.tif"), [dict(width=w, height=h, bps=16, spp=1, rows=rows16,
                                         tags=[(262, SHORT, [1])])])
    write_tiff(o("tiff_grey16_miniswhite.tif"), [dict(width=w, height=h, bps=16, spp=1, rows=rows16,
                                                    tags=[(262, SHORT, [0])])])
    # 16-bit RGB: 48 bits per pixel, beyond what the reader takes.
    write_tiff(o("tiff_rgb16.tif"), [dict(width=2, height=2, bps=16, spp=3, tags=[(262, SHORT, [2])],
                                        rows=[bytes(12)] * 2)])
    # 4-bit palette: entry i is red i*4096+i, green 65535-i*4096, blue i*257.
    w, h = 6, 2
    cmap = [i * 4096 + i for i in range(16)] + [65535 - i * 4096 for i in range(16)] + \
           [i * 257 for i in range(16)]
    write_tiff(o("tiff_palette4.tif"), [dict(width=w, height=h, bps=4, spp=1,
                                           tags=[(262, SHORT, [3]), (320, SHORT, cmap)],
                                           rows=[pack_bits_msb([(x + 5 * y) % 16 for x in range(w)], 4)
                                                 for y in range(h)])])
    # Resolution: X only with inches; both with centimetres.
    write_tiff(o("tiff_res_inch_xonly.tif"), [grey8_page(tags=[(282, RATIONAL, [(200, 1)]),
                                                               (296, SHORT, [2])])])
    write_tiff(o("tiff_res_cm.tif"), [grey8_page(tags=[(282, RATIONAL, [(80, 1)]), (283, RATIONAL, [(80, 1)]),
                                                       (296, SHORT, [3])])])

    # Compressed variants made by libtiff's own tools.
    write_tiff(t("bilevel.tif"), [bilevel_page()])
    write_tiff(t("grey.tif"), [grey8_page()])
    write_tiff(t("rgb.tif"), [rgb_page()])
    run("tiffcp", "-c", "g3:2d", t("bilevel.tif"), o("tiff_bilevel_g3.tif"))
    run("tiffcp", "-c", "g4", t("bilevel.tif"), o("tiff_bilevel_g4_nophoto.tif"))
    strip_photometric(o("tiff_bilevel_g4_nophoto.tif"))
    run("tiffcp", "-c", "none", t("bilevel.tif"), o("tiff_bilevel.tif"))
    run("tiffcp", "-c", "packbits", "-r", "1", t("grey.tif"), o("tiff_grey8_packbits.tif"))
    run("tiffcp", "-c", "lzw", t("rgb.tif"), o("tiff_rgb8_lzw.tif"))
    # JPEG-in-TIFF: a smooth 16 x 16 picture keeps the lossy error small.
    run("convert", "-size", "16x16", "gradient:black-white", "-depth", "8", "-type", "Grayscale",
        "-compress", "none", t("smooth_grey.tif"))
    run("tiffcp", "-c", "jpeg", t("smooth_grey.tif"), o("tiff_grey8_jpeg.tif"))
    run("convert", "-size", "16x16", "gradient:red-blue", "-depth", "8", "-type", "TrueColor",
        "-compress", "none", t("smooth_rgb.tif"))
    run("tiffcp", "-c", "jpeg", t("smooth_rgb.tif"), o("tiff_rgb8_jpeg.tif"))
    # Three pages: 8-bit grey, G4 bilevel, LZW colour.
    run("tiffcp", "-c", "g4", t("bilevel.tif"), t("bilevel_g4.tif"))
    run("tiffcp", "-c", "lzw", t("rgb.tif"), t("rgb_lzw.tif"))
    run("tiffcp", t("grey.tif"), t("bilevel_g4.tif"), t("rgb_lzw.tif"), o("tiff_multipage.tif"))

    # --- JPEG -----------------------------------------------------------
    # Quarters of flat colour: top left red, top right green, bottom left
    # blue, bottom right white; 16 x 16 so every quarter is one 8 x 8 block.
    run("convert", "-size", "8x8", "xc:red", "-size", "8x8", "xc:lime", "+append",
        "(", "-size", "8x8", "xc:blue", "-size", "8x8", "xc:white", "+append", ")", "-append",
        "-quality", "95", "-sampling-factor", "1x1", "-strip", o("jpeg_rgb.jpg"))
    run("convert", "-size", "8x8", "xc:black", "-size", "8x8", "xc:white", "+append",
        "-colorspace", "Gray", "-quality", "95", "-density", "300", "-units", "PixelsPerInch",
        o("jpeg_grey_300dpi.jpg"))
    run("convert", "-size", "8x8", "xc:white", "-size", "8x8", "xc:black", "+append",
        "-quality", "95", "-density", "118", "-units", "PixelsPerCentimeter", "-strip",
        "-colorspace", "CMYK", o("jpeg_cmyk.jpg"))
    # Same quarters at 13 x 11: rows that start off any 16-byte boundary.
    run("convert", "-size", "8x8", "xc:red", "-size", "5x8", "xc:lime", "+append",
        "(", "-size", "8x3", "xc:blue", "-size", "5x3", "xc:white", "+append", ")", "-append",
        "-quality", "95", "-sampling-factor", "1x1", "-strip", o("jpeg_rgb_13x11.jpg"))
    run("convert", o("jpeg_rgb.jpg"), "-interlace", "JPEG", "-quality", "95", "-strip",
        o("jpeg_rgb_progressive.jpg"))

    # --- GIF ------------------------------------------------------------
    # Two frames: the first red over blue, the second all green.
    run("convert", "-size", "5x3", "xc:red", "-size", "5x3", "xc:blue", "-append",
        "(", "-size", "5x6", "xc:lime", ")", "-set", "delay", "10", "-loop", "0",
        o("gif_animated.gif"))
    # Four-colour global map, interlaced, 7 x 11 stripes of the four colours.
    run("convert", "-size", "7x3", "xc:black", "-size", "7x3", "xc:red", "-size", "7x3", "xc:lime",
        "-size", "7x2", "xc:blue", "-append", "-interlace", "GIF", "-colors", "4",
        o("gif_interlaced.gif"))
    print("fixtures written to", OUT)


if __name__ == "__main__":
    sys.exit(main())
