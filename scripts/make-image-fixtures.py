#!/usr/bin/env python3
"""Writes the small BMP and PNG fixtures of the image-file tests.

Every picture is 5 x 3 pixels (odd width, so row padding matters) and its
pixel values follow the formulas below, which the tests recompute.
Run: python3 scripts/make-image-fixtures.py tests/data/images
"""
import struct
import sys
import zlib
from pathlib import Path

W, H = 5, 3


def rgb(x, y):
    return (10 * x + 1, 20 * y + 2, 50 + x + y)


def grey(x, y):
    return 17 * x + 60 * y


def index8(x, y):
    return (x + 2 * y) % 7


def palette8(i):
    return ((i * 30) & 255, (255 - i * 30) & 255, (i * 10) & 255)  # r, g, b


def index4(x, y):
    return (x + 3 * y) % 16


def bit1(x, y):
    return (x + y) % 2


def alpha(x, y):
    return 255 if (x, y) != (1, 2) else 7


def word16(x, y, c=0):
    # High and low bytes differ so byte order shows.
    return ((40 * x + 10 * y + c) << 8) | (x + 16 * y + 3 * c + 1)


# ---------------------------------------------------------------- BMP

def bmp(bpp, rows_bytes, palette=None, height_sign=1, header_size=40, compression=0,
        masks=None, clr_used=0, truncate=None):
    pitch = ((W * bpp + 31) // 32) * 4
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in (palette or []))
    extra = b""
    if header_size > 40:
        extra = (masks or b"") + b"\0" * (header_size - 40 - len(masks or b""))
        after = b""
    else:
        after = masks or b""
    offset = 14 + header_size + len(after) + len(pal)
    data = b"".join(r + b"\0" * (pitch - len(r)) for r in rows_bytes)
    info = struct.pack("<IiiHHIIiiII", header_size, W, H * height_sign, 1, bpp, compression, len(data),
                       3780, 2835, clr_used, 0)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    out = head + info + extra + after + pal + data
    return out[:truncate] if truncate else out


def rows(pack_row, top_down=False):
    order = range(H) if top_down else range(H - 1, -1, -1)  # bottom row first by default
    return [pack_row(y) for y in order]


def pack_bits(values, bpp):
    out = bytearray()
    acc = nbits = 0
    for v in values:
        acc = (acc << bpp) | v
        nbits += bpp
        if nbits == 8:
            out.append(acc)
            acc = nbits = 0
    if nbits:
        out.append(acc << (8 - nbits))
    return bytes(out)


def row24(y):
    return b"".join(bytes((rgb(x, y)[2], rgb(x, y)[1], rgb(x, y)[0])) for x in range(W))


def row32(y):
    return b"".join(bytes((rgb(x, y)[2], rgb(x, y)[1], rgb(x, y)[0], alpha(x, y))) for x in range(W))


def row555(y):
    return b"".join(struct.pack("<H", ((3 * x) << 10) | ((5 * y) << 5) | (x + y)) for x in range(W))


def row565(y):
    return b"".join(struct.pack("<H", ((3 * x) << 11) | ((7 * y) << 5) | (x + y)) for x in range(W))


def write_bmps(d):
    pal8 = [palette8(i) for i in range(256)]
    pal4 = [(i * 16, i * 8, 255 - i * 16) for i in range(16)]
    d.joinpath("bmp1.bmp").write_bytes(
        bmp(1, rows(lambda y: pack_bits([bit1(x, y) for x in range(W)], 1)), palette=[(0, 0, 0), (255, 255, 255)]))
    d.joinpath("bmp4.bmp").write_bytes(
        bmp(4, rows(lambda y: pack_bits([index4(x, y) for x in range(W)], 4)), palette=pal4))
    d.joinpath("bmp8.bmp").write_bytes(bmp(8, rows(lambda y: bytes(index8(x, y) for x in range(W))), palette=pal8))
    # 16 colours only: entries 16..255 keep the grey ramp.
    d.joinpath("bmp8-clr16.bmp").write_bytes(
        bmp(8, rows(lambda y: bytes(index8(x, y) for x in range(W))), palette=pal8[:16], clr_used=16))
    d.joinpath("bmp16-555.bmp").write_bytes(bmp(16, rows(row555)))
    d.joinpath("bmp16-565.bmp").write_bytes(
        bmp(16, rows(row565), compression=3, masks=struct.pack("<III", 0xF800, 0x7E0, 0x1F)))
    d.joinpath("bmp24.bmp").write_bytes(bmp(24, rows(row24)))
    d.joinpath("bmp24-topdown.bmp").write_bytes(bmp(24, rows(row24, top_down=True), height_sign=-1))
    d.joinpath("bmp32-v5.bmp").write_bytes(
        bmp(32, rows(row32), header_size=124, masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
    d.joinpath("bmp8-rle.bmp").write_bytes(
        bmp(8, rows(lambda y: bytes(index8(x, y) for x in range(W))), palette=pal8, compression=1))
    full24 = bmp(24, rows(row24))
    d.joinpath("bmp24-truncated.bmp").write_bytes(full24[:-8])


# ---------------------------------------------------------------- PNG

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(color_type, depth, row_values, extra=(), width=W, height=H):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0)
    raw = b"".join(b"\0" + r for r in row_values)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    for kind, body in extra:
        out += chunk(kind, body)
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    return out


def write_pngs(d):
    top = range(H)  # PNG rows are top row first
    d.joinpath("grey1.png").write_bytes(png(0, 1, [pack_bits([bit1(x, y) for x in range(W)], 1) for y in top]))
    d.joinpath("grey2.png").write_bytes(png(0, 2, [pack_bits([(x + y) % 4 for x in range(W)], 2) for y in top]))
    d.joinpath("grey8.png").write_bytes(png(0, 8, [bytes(grey(x, y) for x in range(W)) for y in top],
                                            extra=[(b"pHYs", struct.pack(">IIB", 3780, 3000, 1))]))
    d.joinpath("grey8-trns.png").write_bytes(png(0, 8, [bytes(grey(x, y) for x in range(W)) for y in top],
                                                 extra=[(b"tRNS", struct.pack(">H", 7))]))
    d.joinpath("grey16.png").write_bytes(
        png(0, 16, [b"".join(struct.pack(">H", word16(x, y)) for x in range(W)) for y in top]))
    d.joinpath("grey16-trns.png").write_bytes(
        png(0, 16, [b"".join(struct.pack(">H", word16(x, y)) for x in range(W)) for y in top],
            extra=[(b"tRNS", struct.pack(">H", word16(0, 0)))]))
    pal = [palette8(i) for i in range(7)]
    plte = (b"PLTE", b"".join(bytes(c) for c in pal))
    d.joinpath("palette8-bkgd.png").write_bytes(
        png(3, 8, [bytes(index8(x, y) for x in range(W)) for y in top], extra=[plte, (b"bKGD", bytes([3]))]))
    pal16 = [(i * 16, i * 8, 255 - i * 16) for i in range(16)]
    d.joinpath("palette4-trns.png").write_bytes(
        png(3, 4, [pack_bits([index4(x, y) for x in range(W)], 4) for y in top],
            extra=[(b"PLTE", b"".join(bytes(c) for c in pal16)), (b"tRNS", bytes([0, 100, 200]))]))
    d.joinpath("rgb8.png").write_bytes(png(2, 8, [b"".join(bytes(rgb(x, y)) for x in range(W)) for y in top]))
    d.joinpath("rgb8-trns.png").write_bytes(
        png(2, 8, [b"".join(bytes(rgb(x, y)) for x in range(W)) for y in top],
            extra=[(b"tRNS", struct.pack(">HHH", *rgb(1, 2)))]))
    d.joinpath("rgba8.png").write_bytes(
        png(6, 8, [b"".join(bytes(rgb(x, y) + (alpha(x, y),)) for x in range(W)) for y in top]))
    d.joinpath("greyalpha8.png").write_bytes(
        png(4, 8, [b"".join(bytes((grey(x, y), alpha(x, y))) for x in range(W)) for y in top]))
    d.joinpath("rgb16.png").write_bytes(
        png(2, 16, [b"".join(struct.pack(">HHH", *(word16(x, y, c) for c in range(3))) for x in range(W))
                    for y in top]))
    d.joinpath("rgba16.png").write_bytes(
        png(6, 16, [b"".join(struct.pack(">HHHH", *(word16(x, y, c) for c in range(4))) for x in range(W))
                    for y in top]))
    # A header claiming 60000 x 60000 RGBA pixels over a few bytes of data.
    ihdr = struct.pack(">IIBBBBB", 60000, 60000, 8, 6, 0, 0, 0)
    d.joinpath("huge-header.png").write_bytes(
        b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


def main():
    d = Path(sys.argv[1] if len(sys.argv) > 1 else "tests/data/images")
    d.mkdir(parents=True, exist_ok=True)
    write_bmps(d)
    write_pngs(d)


if __name__ == "__main__":
    main()
