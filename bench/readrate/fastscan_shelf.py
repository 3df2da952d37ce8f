#!/usr/bin/env python3
"""Fast-scan benchmark: LM_ONED_FAST_SCAN alone on a 12-megapixel shelf image holding twelve
EAN-13 and Code 128 codes, beside zxing-cpp (in-process read_barcodes, 1D formats, rotation on)
and zbarimg on the same image (zxing-cpp without its downscaled pass, which aborts on an
assertion in 1.4 here); prints what each read, the median decode time and the time
ratios engine / zxing-cpp and engine / ZBar.

    python3 bench/readrate/fastscan_shelf.py [--build DIR] [--runs N]

The image is made under the build folder (zint, OpenCV) as a BMP; ReadBarcodes --time gives the
decode call alone (reading the BMP included, kept at full resolution like zxing-cpp's reading);
zbarimg runs as a process, less the median start-up on a blank image.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

try:
    import cv2
    import numpy as np
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("fastscan_shelf: needs python3-opencv")

# Full resolution, as zxing-cpp reads it: no scale-down of the 4000-pixel image.
TEMPLATE = ('{"Version": "3.0", "ImageParameter": {"Name": "fast_scan_only", "ExpectedBarcodesCount": 12,'
            ' "ScaleDownThreshold": 100000, "LocalizationModes": [{"Mode": "LM_ONED_FAST_SCAN"}]}}\n')


def zint(barcode, data, module):
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "z.png")
        subprocess.run(["zint", "-b", str(barcode), "--scale=0.5", "--notext", "--height=50", "-o", png, "-d", data],
                       check=True, capture_output=True)
        img = cv2.imread(png, cv2.IMREAD_GRAYSCALE)
    h, w = img.shape
    img = cv2.resize(img, (int(w * module), int(h * module)), interpolation=cv2.INTER_AREA)
    return cv2.copyMakeBorder(img, 30, 30, 30, 30, cv2.BORDER_CONSTANT, value=255)


def make_shelf(path):
    """4000 x 3000 grey shelf: textured boards, price labels with six EAN-13 and six Code 128 codes."""
    rng = np.random.default_rng(12)
    img = rng.normal(150, 25, (3000, 4000)).clip(0, 255).astype(np.uint8)
    img = cv2.GaussianBlur(img, (0, 0), 3)
    for y in range(0, 3000, 750):  # shelf edges
        img[y:y + 40] = 60
    texts = []
    for i in range(12):
        row, col = divmod(i, 4)
        if i % 2 == 0:
            digits = "%012d" % (400000000000 + 7919 * i)
            code = zint(13, digits, 3.0 + (i % 3) * 0.5)
            s = sum(int(d) * (3 if k % 2 else 1) for k, d in enumerate(digits))
            texts.append(("EAN_13", digits + str((10 - s % 10) % 10)))
        else:
            data = "SHELF-%03d" % i
            code = zint(20, data, 3.0 + (i % 3) * 0.5)
            texts.append(("CODE_128", data))
        h, w = code.shape
        x, y = 150 + col * 960, 150 + row * 960
        img[y:y + h, x:x + w] = code
    # BMP: reading the file is a copy, so the engine's decode-call time is not a PNG decode.
    cv2.imwrite(path, img)
    return texts


def median_ms(fn, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        out = fn()
        times.append((time.perf_counter() - t) * 1000.0)
    return out, statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-rel"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    exe = os.path.join(args.build, "samples", "ReadBarcodes")
    if not os.path.exists(exe):
        sys.exit("fastscan_shelf: build ReadBarcodes in %s first" % args.build)
    folder = os.path.join(args.build, "fastscan-shelf")
    os.makedirs(folder, exist_ok=True)
    image = os.path.join(folder, "shelf.bmp")
    texts = make_shelf(image)
    template = os.path.join(folder, "fast-scan-only.json")
    with open(template, "w") as f:
        f.write(TEMPLATE)
    print("12-megapixel shelf image, %d codes (%s)" % (len(texts), image))

    engine_times, found = [], set()
    for _ in range(args.runs):
        out = subprocess.run([exe, "--tsv", "--time", "-t", template, image], capture_output=True, text=True).stdout
        for line in out.splitlines():
            f = line.split("\t")
            if len(f) >= 3 and f[1] == "#time_ms":
                engine_times.append(float(f[2]))
            elif len(f) >= 3:
                found.add((f[1], f[2]))
    engine = statistics.median(engine_times)
    print("engine LM_ONED_FAST_SCAN only: %d/%d read, %.1f ms" % (len(found & set(texts)), len(texts), engine))

    grey = cv2.imread(image, cv2.IMREAD_GRAYSCALE)
    try:
        import zxingcpp
        formats = zxingcpp.BarcodeFormat.LinearCodes
        # Without the downscaled pass: zxing-cpp 1.4 aborts on an assertion in it when several
        # linear codes share the image.
        results, zx = median_ms(lambda: zxingcpp.read_barcodes(grey, formats=formats, try_rotate=True, try_downscale=False), args.runs)
        zfound = {(r.format.name, r.text) for r in results}
        zread = sum(1 for f, t in texts if t in {x[1] for x in zfound})
        print("zxing-cpp read_barcodes:      %d/%d read, %.1f ms, engine/zxing-cpp %.2f" %
              (zread, len(texts), zx, engine / zx))
    except ImportError:
        print("zxing-cpp: python3-zxing-cpp not installed")

    if shutil.which("zbarimg"):
        blank = os.path.join(folder, "blank.png")
        cv2.imwrite(blank, np.full((8, 8), 255, np.uint8))
        _, start = median_ms(lambda: subprocess.run(["zbarimg", "-q", blank], capture_output=True), args.runs)
        out, zb = median_ms(lambda: subprocess.run(["zbarimg", "-q", image], capture_output=True, text=True).stdout,
                            args.runs)
        zbread = sum(1 for f, t in texts if t in out)
        zb -= start
        print("zbarimg:                      %d/%d read, %.1f ms, engine/ZBar %.2f" % (zbread, len(texts), zb, engine / zb))


if __name__ == "__main__":
    main()
