#!/usr/bin/env python3
"""Writes the MaxiCode and DotCode grid fixtures of tests/data/maxidot/.

Each .txt file holds the expected text (hex), the grid's width in modules, then the grid as
`zint --dump` prints it. MaxiCode grids are 30 x 33; DotCode widths are set with --cols.
Run from the repository root with the python that has cv2: /usr/bin/python3 scripts/make-maxidot-fixtures.py
The rendered DotCode images and their listing dot-images.txt come from dotcode_images();
`--dotcode-corpus FOLDER [SAMPLES [SEED]]` writes the DotCode benchmark corpus instead, and
`--dotcode-deep` only the heavy-blur images of dotcode_deep_images().
"""
import os
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "readrate"))
import readrate as rr  # noqa: E402

OUT = os.path.join("tests", "data", "maxidot")


def dump(args):
    out = subprocess.run(["zint", "--dump"] + args, check=True, capture_output=True).stdout.decode()
    return [line.strip() for line in out.splitlines() if line.strip()]


def write(name, text, width, rows):
    with open(os.path.join(OUT, name + ".txt"), "w") as f:
        f.write(text.hex() + "\n%d\n" % width)
        f.write("\n".join(rows) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    scm = b"[)>\x1e01\x1d96" + b"1Z00004951\x1dUPSN\x1d06X610\x1d159\x1d1234567\x1d1/1\x1d\x1dY\x1d\x1d\x1e\x04"
    # zint puts the structured carrier header after the "[)>RS01GSyy" prefix, as a reader returns it.
    scm_text = b"[)>\x1e01\x1d96" + b"152382802\x1d840\x1d001\x1d" + scm[9:]
    maxi = [
        ("maxi-mode2", ["--mode=2", "--primary=152382802840001"], scm, scm_text),
        ("maxi-mode2-short", ["--mode=2", "--primary=12345840001"], b"Hello World", b"12345\x1d840\x1d001\x1dHello World"),
        # A five-character mode 3 postal code is padded with a space to its six characters.
        ("maxi-mode3", ["--mode=3", "--primary=B1050056999"], b"Postal text", b"B1050 \x1d056\x1d999\x1dPostal text"),
        ("maxi-mode4", ["--mode=4"], b"MaxiCode standard symbol 1234567890 abc", None),
        ("maxi-mode4-latin1", ["--mode=4", "--binary"], "Grüße àéîõü ÀÉÎÕÜ ¿¡ ©®".encode("latin-1"), None),
        ("maxi-mode5", ["--mode=5"], b"Enhanced error correction", None),
        ("maxi-mode6", ["--mode=6"], b"Reader programming", None),
    ]
    for name, args, data, text in maxi:
        path = os.path.join(OUT, "input.bin")
        with open(path, "wb") as f:
            f.write(data)
        rows = dump(["-b", "MAXICODE", "--binary", "-i", path] + [a for a in args if a != "--binary"])
        os.remove(path)
        expected = text if text is not None else data
        if b"\xe0" in data or b"\xfc" in data:
            expected = data.decode("latin-1").encode("utf-8")
        write(name, expected, 30, rows)
    dots = [
        ("dot-digits-mask%d" % m, ["--mask=%d" % (m + 1), "--cols=21"], b"0123456789012345") for m in range(4)
    ] + [
        ("dot-text", ["--cols=25"], b"DotCode Text 2024!"),
        ("dot-binary", ["--cols=25"], bytes([0x80, 0xFF, 0x10, 0x41, 0xC3, 0xA9, 0x00, 0x7F])),
        ("dot-long", ["--cols=61"], b"A longer DotCode message that needs more than one hundred and twelve codewords "
                                    b"so that the check codewords are interleaved into blocks 0123456789"),
        ("dot-macro05", ["--cols=25"], b"[)>\x1e05\x1d0112345678901231\x1e\x04"),
        ("dot-macro06", ["--cols=25"], b"[)>\x1e06\x1d1JUN043170000000\x1e\x04"),
    ]
    for name, args, data in dots:
        path = os.path.join(OUT, "input.bin")
        with open(path, "wb") as f:
            f.write(data)
        rows = dump(["-b", "DOTCODE", "--binary", "-i", path] + args)
        os.remove(path)
        width = int([a for a in args if a.startswith("--cols=")][0][7:])
        write(name, data, width, rows)


def images():
    """Rendered MaxiCode symbols for the locator and reader tests; images.txt lists each with its text (hex)."""
    import cv2
    import numpy as np
    listing = []
    path = os.path.join(OUT, "render.png")
    data = b"MaxiCode image 0123456789"
    subprocess.run(["zint", "-b", "MAXICODE", "--mode=4", "-d", data.decode(), "--scale=1", "-o", path], check=True)
    base = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    os.remove(path)
    base = cv2.copyMakeBorder(base, 30, 30, 30, 30, cv2.BORDER_CONSTANT, value=255)

    def save(name, image):
        cv2.imwrite(os.path.join(OUT, name), image)
        listing.append("%s %s" % (name, data.hex()))

    small = cv2.resize(base, None, fx=0.5, fy=0.5, interpolation=cv2.INTER_AREA)
    save("maxi-image-5px.png", small)
    h, w = small.shape
    m = cv2.getRotationMatrix2D((w / 2, h / 2), 37, 1.0)
    save("maxi-image-5px-37deg.png", cv2.warpAffine(small, m, (w, h), borderValue=255))
    save("maxi-image-5px-mirrored.png", cv2.flip(small, 1))
    # The pure render of the maxi-mode4 grid, for the benchmark beside zxing-cpp.
    subprocess.run(["zint", "-b", "MAXICODE", "--mode=4", "-d", "MaxiCode standard symbol 1234567890 abc",
                    "--scale=1", "-o", path], check=True)
    pure = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    os.remove(path)
    cv2.imwrite(os.path.join(OUT, "maxi-mode4-pure.png"), cv2.copyMakeBorder(pure, 10, 10, 10, 10,
                                                                          cv2.BORDER_CONSTANT, value=255))
    # Drawn at half scale, where the rings come out as pixel stairs, then enlarged 3x by pixel
    # repetition: the rings' outlines are far longer than a circle's.
    subprocess.run(["zint", "-b", "MAXICODE", "--mode=4", "-d", "YNMJU4WJAANQU0VJMQQ0", "--scale=0.5", "-o", path],
                   check=True)
    coarse = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    os.remove(path)
    coarse = cv2.resize(coarse, None, fx=3, fy=3, interpolation=cv2.INTER_NEAREST)
    cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px.png"), cv2.copyMakeBorder(coarse, 24, 24, 24, 24,
                                                                           cv2.BORDER_CONSTANT, value=255))
    # The same drawing of a message whose data modules repeat two orientation groups' patterns
    # close to where those groups are expected; and one turned by 45 degrees.
    subprocess.run(["zint", "-b", "MAXICODE", "--mode=4", "-d", "I5LJZ87SFNGK4QNE9COV", "--scale=0.5", "-o", path],
                   check=True)
    decoy = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    os.remove(path)
    decoy = cv2.copyMakeBorder(cv2.resize(decoy, None, fx=3, fy=3, interpolation=cv2.INTER_NEAREST), 24, 24, 24, 24,
                               cv2.BORDER_CONSTANT, value=255)
    cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px-decoys.png"), decoy)
    h, w = decoy.shape
    m = cv2.getRotationMatrix2D((w / 2, h / 2), 45, 1.0)
    side = int(1.42 * max(w, h))
    m[0, 2] += side / 2 - w / 2
    m[1, 2] += side / 2 - h / 2
    cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px-45deg.png"),
                cv2.warpAffine(decoy, m, (side, side), flags=cv2.INTER_LINEAR, borderValue=255))
    # Turned 30 degrees, a message whose data modules touch the bull's eye's outer ring on both
    # sides of the row through its centre.
    subprocess.run(["zint", "-b", "MAXICODE", "--mode=4", "-d", "PJ6JHSUSYOSNOSHU2U8I", "--scale=0.5", "-o", path],
                   check=True)
    touching = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    os.remove(path)
    touching = cv2.copyMakeBorder(cv2.resize(touching, None, fx=3, fy=3, interpolation=cv2.INTER_NEAREST), 24, 24, 24,
                                  24, cv2.BORDER_CONSTANT, value=255)
    cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px-30deg.png"), rr.rotated(touching, 30))
    # The decoy drawing with its top edge shortened to half its width: straightened onto a larger
    # square than the bull's eye's shorter walk measures.
    h, w = decoy.shape
    keystone = cv2.getPerspectiveTransform(np.float32([[0, 0], [w, 0], [w, h], [0, h]]),
                                           np.float32([[0.25 * w, 0], [0.75 * w, 0], [w, h], [0, h]]))
    cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px-keystone.png"),
                cv2.warpPerspective(decoy, keystone, (w, h), flags=cv2.INTER_LINEAR, borderValue=255))
    # The first drawing turned 5 degrees: an orientation group is lost, the others give the angle.
    coarse = cv2.copyMakeBorder(coarse, 24, 24, 24, 24, cv2.BORDER_CONSTANT, value=255)
    cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px-5deg.png"), rr.rotated(coarse, 5))

    # Messages whose data modules repeat orientation-group patterns one module beside two
    # groups: with the top edge at half the width, and blurred, noisy and cut to one bit.
    def coarse_symbol(text):
        subprocess.run(["zint", "-b", "MAXICODE", "--mode=4", "-d", text, "--scale=0.5", "-o", path], check=True)
        drawn = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
        os.remove(path)
        big = cv2.resize(drawn, None, fx=3, fy=3, interpolation=cv2.INTER_NEAREST)
        return drawn, cv2.copyMakeBorder(big, 24, 24, 24, 24, cv2.BORDER_CONSTANT, value=255)

    _, shifted = coarse_symbol("IVI35ZPJ6JHSUSYOSNOS")
    cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px-keystone-shifted.png"), rr.keystoned(shifted))
    drawn, shifted = coarse_symbol("GI6UJJ7DXPNBG6M5YEI7")
    cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px-keystone-shifted2.png"), rr.keystoned(shifted))
    noisy = cv2.GaussianBlur(shifted, (0, 0), 1.2).astype(np.float32)
    noisy += np.random.default_rng(zlib.crc32(drawn.tobytes())).normal(0, 18, noisy.shape)
    cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px-1bit.png"), np.where(noisy >= 128, 255, 0).astype(np.uint8))
    # A mode 2 symbol in the same drawing, whose rows lie closer than its bull's eye predicts,
    # turned a few degrees off the upright and off a quarter turn: groups leave their windows.
    with open(os.path.join(OUT, "input.bin"), "wb") as f:
        f.write(b"Rotation sweep 0123456789")
    subprocess.run(["zint", "-b", "MAXICODE", "--mode=2", "--primary=152382800840001", "--binary", "-i",
                    os.path.join(OUT, "input.bin"), "--scale=0.5", "-o", path], check=True)
    os.remove(os.path.join(OUT, "input.bin"))
    drawn = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    os.remove(path)
    mode2 = cv2.copyMakeBorder(cv2.resize(drawn, None, fx=3, fy=3, interpolation=cv2.INTER_NEAREST), 24, 24, 24, 24,
                                cv2.BORDER_CONSTANT, value=255)
    for degrees in (7, 85):
        cv2.imwrite(os.path.join(OUT, "maxi-coarse-3px-mode2-%ddeg.png" % degrees), rr.rotated(mode2, degrees))
    with open(os.path.join(OUT, "images.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")
    conditions()


def conditions():
    """Modes 2, 3 and 5 at 4 to 10 px a module, turned, slanted, blurred, noisy and as JPEG 50;
    reads.txt lists each image with the text the reader returns (hex)."""
    import cv2
    import numpy as np
    rng = np.random.default_rng(1)
    listing = []
    symbols = [
        ("maxi-mode2", ["--mode=2", "--primary=152382802840001"], b"Mode two message",
         b"152382802\x1d840\x1d001\x1dMode two message"),
        ("maxi-mode3", ["--mode=3", "--primary=B1050056999"], b"Mode three message",
         b"B1050 \x1d056\x1d999\x1dMode three message"),
        ("maxi-mode5", ["--mode=5"], b"Mode five enhanced", b"Mode five enhanced"),
    ]
    for name, args, data, text in symbols:
        path = os.path.join(OUT, "input.bin")
        with open(path, "wb") as f:
            f.write(data)
        png = os.path.join(OUT, "render.png")
        subprocess.run(["zint", "-b", "MAXICODE", "--binary", "-i", path, "--scale=1", "-o", png] + args, check=True)
        os.remove(path)
        base = cv2.copyMakeBorder(cv2.imread(png, cv2.IMREAD_GRAYSCALE), 30, 30, 30, 30, cv2.BORDER_CONSTANT, value=255)
        os.remove(png)
        images = {}
        for px in (4, 10):
            images["%s-%dpx.png" % (name, px)] = cv2.resize(base, None, fx=px / 10, fy=px / 10, interpolation=cv2.INTER_AREA)
        im = cv2.resize(base, None, fx=0.6, fy=0.6, interpolation=cv2.INTER_AREA)
        h, w = im.shape
        m = cv2.getRotationMatrix2D((w / 2, h / 2), 200, 1.0)
        images[name + "-turned200.png"] = cv2.warpAffine(im, m, (w, h), borderValue=255)
        src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
        dst = np.float32([[0.06 * w, 0.04 * h], [0.96 * w, 0], [w, h], [0, 0.93 * h]])
        images[name + "-tilted.png"] = cv2.warpPerspective(im, cv2.getPerspectiveTransform(src, dst), (w, h),
                                                           borderValue=255)
        images[name + "-blur1.5.png"] = cv2.GaussianBlur(im, (0, 0), 1.5)
        images[name + "-noise.png"] = np.clip(im.astype(np.float32) + rng.normal(0, 20, im.shape), 0, 255).astype(np.uint8)
        for file, image in images.items():
            cv2.imwrite(os.path.join(OUT, file), image)
            listing.append("%s %s" % (file, text.hex()))
        jpeg = name + "-jpeg50.jpg"
        cv2.imwrite(os.path.join(OUT, jpeg), im, [cv2.IMWRITE_JPEG_QUALITY, 50])
        listing.append("%s %s" % (jpeg, text.hex()))
    with open(os.path.join(OUT, "reads.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")



# ---- DotCode images ----

def dotcode_render(data, module, dotsize, quiet):
    """zint's DotCode drawing of data (bytes) at module pixels a module with dots of dotsize
    modules, in a quiet zone of quiet pixels; with the symbol's corners (top-left, top-right,
    bottom-right, bottom-left, in the symbol's own frame)."""
    import cv2
    tmp = os.path.join(OUT, "dot-input.bin")
    png = os.path.join(OUT, "dot-render.png")
    with open(tmp, "wb") as f:
        f.write(data)
    # zint draws a DotCode module as two pixels a scale step.
    subprocess.run(["zint", "-b", "DOTCODE", "--binary", "-i", tmp, "--scale=%g" % (module / 2.0),
                    "--dotsize=%g" % dotsize, "-o", png], check=True)
    os.remove(tmp)
    image = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    os.remove(png)
    h, w = image.shape
    image = cv2.copyMakeBorder(image, quiet, quiet, quiet, quiet, cv2.BORDER_CONSTANT, value=255)
    corners = [(quiet, quiet), (quiet + w - 1, quiet), (quiet + w - 1, quiet + h - 1), (quiet, quiet + h - 1)]
    return image, corners


def dotcode_condition(image, corners, cond, rng):
    """One condition applied to a DotCode drawing; the image, its corners and its extension."""
    import cv2
    import numpy as np
    h, w = image.shape
    pts = np.float32(corners)
    if cond.startswith("rotate"):
        angle = float(cond[7:]) if len(cond) > 7 else float(rng.uniform(0, 360))
        m = cv2.getRotationMatrix2D((w / 2, h / 2), angle, 1.0)
        cos, sin = abs(m[0, 0]), abs(m[0, 1])
        nw, nh = int(h * sin + w * cos) + 2, int(h * cos + w * sin) + 2
        m[0, 2] += nw / 2 - w / 2
        m[1, 2] += nh / 2 - h / 2
        image = cv2.warpAffine(image, m, (nw, nh), flags=cv2.INTER_LINEAR, borderValue=255)
        pts = cv2.transform(pts[None, :, :], m)[0]
    elif cond == "perspective":
        src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
        dst = np.float32([[0.08 * w, 0.05 * h], [0.95 * w, 0], [w, h], [0, 0.92 * h]])
        t = cv2.getPerspectiveTransform(src, dst)
        image = cv2.warpPerspective(image, t, (w, h), flags=cv2.INTER_LINEAR, borderValue=255)
        pts = cv2.perspectiveTransform(pts[None, :, :], t)[0]
    elif cond.startswith("blur"):
        sigma = float(cond[5:]) if len(cond) > 5 else float(rng.uniform(0.5, 2.0))
        image = cv2.GaussianBlur(image, (0, 0), sigma)
    elif cond == "noise":
        image = np.clip(image.astype(np.float32) + rng.normal(0, 28, image.shape), 0, 255).astype(np.uint8)
    elif cond == "low-contrast":
        image = (100 + image.astype(np.float32) * (60 / 255.0)).astype(np.uint8)
    elif cond == "mirrored":
        image = cv2.flip(image, 1)
        pts = np.float32([[w - 1 - x, y] for x, y in pts])
    ext = ".jpg" if cond == "jpeg-50" else ".png"
    return image, [(int(round(x)), int(round(y))) for x, y in pts], ext


def write_dotcode_image(folder, name, data, module, image, corners, ext, listing):
    import cv2
    path = os.path.join(folder, name + ext)
    if ext == ".jpg":
        cv2.imwrite(path, image, [cv2.IMWRITE_JPEG_QUALITY, 50])
    else:
        cv2.imwrite(path, image)
    listing.append("%s %s %g %s" % (name + ext, data.hex(), module, " ".join("%d %d" % p for p in corners)))


def dotcode_images():
    """Rendered DotCode symbols for the reader tests; dot-images.txt lists each file with its
    text (hex), module size and the symbol's corners (its own top-left first), dot-located.txt
    likewise the ones that only the whole reader is given."""
    import numpy as np
    rng = np.random.default_rng(7)
    cases = [
        ("dot-img-clean", b"DotCode image 0123", 4, 0.8, "clean"),
        ("dot-img-rotate33", b"Turned DotCode", 5, 0.6, "rotate-33"),
        ("dot-img-tilted", b"Slanted 98765", 6, 0.9, "perspective"),
        ("dot-img-blur1", b"Touching dots", 6, 1.0, "blur-1.0"),
        ("dot-img-lowcontrast", b"Pale DotCode", 5, 0.8, "low-contrast"),
        ("dot-img-mirrored", b"Mirror image", 5, 0.8, "mirrored"),
        ("dot-img-jpeg50", b"JPEG DotCode 42", 4, 0.8, "jpeg-50"),
    ]
    listing = []
    for name, data, module, dotsize, cond in cases:
        image, corners = dotcode_render(data, module, dotsize, 3 * module)
        image, corners, ext = dotcode_condition(image, corners, cond, rng)
        write_dotcode_image(OUT, name, data, module, image, corners, ext, listing)
    # The read-rate benchmark's noise (sigma 28) on a symbol small enough to be doubled before the
    # mark search: its one-pixel specks become 2 x 2 marks, a fine lattice beside the code.
    import shutil
    import tempfile
    tmp = tempfile.mkdtemp()
    data = b"0D3HG07W9F"
    base = rr.zint_modules(tmp, 115, [], data.decode())
    shutil.rmtree(tmp)
    image = rr.render(base, 5.0, 24, True)
    image = np.clip(image.astype(np.float32) + np.random.default_rng(929632014).normal(0, 28, image.shape),
                    0, 255).astype(np.uint8)
    h, w = image.shape
    corners = [(24, 24), (w - 25, 24), (w - 25, h - 25), (24, h - 25)]
    # Listed apart: only the whole reader, which locates the symbol itself, reads it.
    located = []
    write_dotcode_image(OUT, "dot-img-noise", data, 5, image, corners, ".png", located)
    # The read-rate benchmark's keystone (far edge at half the width): the mark search fits the
    # narrow far rows apart from the near ones. The second symbol has no dot in either near corner.
    import cv2
    # The third gives the mark search no lattice at all: it is read from its largest cluster of dots.
    for name, text in (("dot-img-keystone", b"6BIB7YEQXI"), ("dot-img-keystone-cut", b"REIYO64CEG"),
                       ("dot-img-keystone-loose", b"0D3HG07W9F")):
        tmp = tempfile.mkdtemp()
        base = rr.zint_modules(tmp, 115, [], text.decode())
        shutil.rmtree(tmp)
        image = rr.render(base, 5.0, 24, True)
        h, w = image.shape
        src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
        dst = np.float32([[0.25 * w, 0], [0.75 * w, 0], [w, h], [0, h]])
        warp = cv2.getPerspectiveTransform(src, dst)
        square = np.float32([[[24, 24], [w - 25, 24], [w - 25, h - 25], [24, h - 25]]])
        corners = [(int(round(x)), int(round(y))) for x, y in cv2.perspectiveTransform(square, warp)[0]]
        write_dotcode_image(OUT, name, text, 10, rr.keystoned(image), corners, ".png", located)
    # The read-rate benchmark's blur of about a module (square modules of 5 px, noise sigma 3): the
    # touching dots form chains that the region's threshold leaves as a few blobs. The last, at
    # 1.2 module, needs the wider smoothing.
    for name, text, seed, sigma in (("dot-img-blur-module", b"6YH64231KM", 5, 1.0),
                                    ("dot-img-blur-module2", b"1OOAD5TPAY", 10, 1.0),
                                    ("dot-img-blur-module3", b"1A5XVUK31L", 2, 1.2)):
        tmp = tempfile.mkdtemp()
        base = rr.zint_modules(tmp, 115, [], text.decode())
        shutil.rmtree(tmp)
        image = cv2.GaussianBlur(rr.render(base, 5.0, 24).astype(np.float32), (0, 0), sigma * 5.0)
        image = np.clip(image + np.random.default_rng(seed).normal(0, 3, image.shape), 0, 255).astype(np.uint8)
        h, w = image.shape
        corners = [(24, 24), (w - 25, 24), (w - 25, h - 25), (24, h - 25)]
        write_dotcode_image(OUT, name, text, 5, image, corners, ".png", located)
    with open(os.path.join(OUT, "dot-images.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")
    with open(os.path.join(OUT, "dot-located.txt"), "w") as f:
        f.write("\n".join(located) + "\n")


# Heavy blur in whole DotCode modules: round dots of the benchmark's drawing (cell = half a module)
# under a blur of 0.6 module and noise; only the DotCode deep analysis reads them.
DOTCODE_DEEP_CASES = [
    ("dot-deep-1", b"Q93G8M", 3.0, 129),
    ("dot-deep-2", b"TX9R5Q", 4.0, 115),
    ("dot-deep-3", b"IAANNKKS", 4.0, 102),
    # The benchmark's size, where the located areas hold a part of the symbol or a warp shears it.
    ("dot-deep-4", b"Z3P96MFMPZ", 5.0, 300),
    ("dot-deep-5", b"H5T8ZPQ1", 5.0, 305),
]


def dotcode_deep_images(folder, cases=None):
    """Writes the heavy-blur DotCode images and their listing dot-deep.txt (as dot-images.txt)."""
    import cv2
    import numpy as np
    import shutil
    import tempfile
    listing = []
    for name, text, cell, seed in cases or DOTCODE_DEEP_CASES:
        tmp = tempfile.mkdtemp()
        base = rr.zint_modules(tmp, 115, [], text.decode())
        shutil.rmtree(tmp)
        image = cv2.GaussianBlur(rr.render(base, cell, 24, True).astype(np.float32), (0, 0), 0.6 * 2 * cell)
        image = np.clip(image + np.random.default_rng(seed).normal(0, 4, image.shape), 0, 255).astype(np.uint8)
        h, w = image.shape
        corners = [(24, 24), (w - 25, 24), (w - 25, h - 25), (24, h - 25)]
        write_dotcode_image(folder, name, text, 2 * cell, image, corners, ".png", listing)
    with open(os.path.join(folder, "dot-deep.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")


DOTCODE_CONDITIONS = ["clean", "rotate", "perspective", "blur", "heavy-blur", "noise", "low-contrast", "jpeg-50"]


def dotcode_corpus(folder, samples, seed):
    """The benchmark's DotCode corpus: random text, 3 to 8 px a module, dots of 0.6 to 1.0 modules,
    under each condition of DOTCODE_CONDITIONS (heavy blur: sigma 0.75 module and noise);
    corpus.txt lists condition, file, text (hex), module and corners."""
    import numpy as np
    rng = np.random.default_rng(seed)
    os.makedirs(folder, exist_ok=True)
    listing = []
    alphabet = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 "
    for k in range(samples):
        data = bytes(alphabet[int(i)] for i in rng.integers(0, len(alphabet), int(rng.integers(6, 30)))).strip() or b"X"
        module = int(rng.integers(3, 9))
        dotsize = round(float(rng.uniform(0.6, 1.0)), 2)
        base, corners = dotcode_render(data, module, dotsize, 3 * module)
        for cond in DOTCODE_CONDITIONS:
            image, pts, ext = base, corners, ".png"
            if cond == "heavy-blur":
                import cv2
                image = cv2.GaussianBlur(base, (0, 0), 0.75 * module)
                image = np.clip(image.astype(np.float32) + rng.normal(0, 4, image.shape), 0, 255).astype(np.uint8)
            elif cond != "clean":
                image, pts, ext = dotcode_condition(base, corners, cond, rng)
            lines = []
            write_dotcode_image(folder, "%s-%03d" % (cond, k), data, module, image, pts, ext, lines)
            listing.append(cond + " " + lines[0])
    with open(os.path.join(folder, "corpus.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--dotcode-corpus":
        # --dotcode-corpus FOLDER [SAMPLES [SEED]]
        dotcode_corpus(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 20,
                       int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    elif len(sys.argv) > 1 and sys.argv[1] == "--dotcode-deep":
        # --dotcode-deep: only the heavy-blur images
        dotcode_deep_images(OUT)
    else:
        main()
        images()
        dotcode_images()
        dotcode_deep_images(OUT)
