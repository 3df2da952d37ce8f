#!/usr/bin/env python3
"""1D stress benchmark: random mixtures of distortions, the engine beside zxing-cpp and ZBar.

Where readrate.py varies one condition at a time, every image here draws several at once:
module size (1.2 to 3 pixels), rotation, perspective, blur, short bars, scratches across the
bars, noise and contrast. Besides the read rate it counts wrong reads (a text that is not the
encoded one), the failures that matter most to users, and lists the files of every wrong read
and of every symbol another reader reads and the engine does not.

    python3 bench/readrate/stress.py [--build DIR] [--count N] [--seed S] [--only NAME,...] [--modes]

See README.md beside this file.
"""
import argparse
import os
import random
import shutil
import sys

import readrate as rr
import cv2
import numpy as np

# name, zint barcode number, data maker
SYMBOLOGIES = [
    ("code128", 20, lambda r: rr.text(r, r.randint(4, 16))),
    ("code39", 8, lambda r: rr.alnum(r, r.randint(4, 10))),
    ("code93", 25, lambda r: rr.alnum(r, r.randint(4, 10))),
    ("itf", 3, lambda r: rr.digits(r, 2 * r.randint(3, 7))),
    ("ean13", 13, lambda r: rr.digits(r, 12)),
    ("ean8", 13, lambda r: rr.digits(r, 7)),
    ("upca", 34, lambda r: rr.digits(r, 11)),
]


# With --modes, the engine once more per localisation mode, that mode alone: an image one mode
# reads and the default modes together miss shows how the modes get in each other's way.
SINGLE_MODES = [("blocks only", "LM_CONNECTED_BLOCKS"), ("statistics only", "LM_STATISTICS"),
                ("lines only", "LM_LINES"), ("scan only", "LM_SCAN_DIRECTLY")]


def distort(base, r, seed):
    """The symbol under a random mixture of conditions, and their names."""
    module = r.choice([1.2, 1.4, 1.7, 2.2, 3.0])
    img = rr.render(base, module, 20)
    names = ["m%.1f" % module]
    if r.random() < 0.25:
        h = img.shape[0]
        keep = max(8, int(h * r.uniform(0.15, 0.4)))
        img = cv2.copyMakeBorder(img[(h - keep) // 2:(h + keep) // 2, :], 20, 20, 0, 0, cv2.BORDER_CONSTANT, value=255)
        names.append("short")
    angle = r.choice([0, 0, 3, 8, 15, 45, 90, 135, 172, 200, 270])
    if angle:
        img = rr.rotated(img, angle)
        names.append("rot%d" % angle)
    if r.random() < 0.3:
        h, w = img.shape
        s = r.uniform(0.05, 0.15)
        src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
        dst = np.float32([[s * w, s * h], [w, 0], [w, h], [s * w, (1 - s) * h]])
        img = cv2.warpPerspective(img, cv2.getPerspectiveTransform(src, dst), (w, h), flags=cv2.INTER_LINEAR,
                                  borderValue=255)
        names.append("persp%.2f" % s)
    if r.random() < 0.4:
        sigma = r.choice([0.5, 0.8, 1.1]) * module / 2
        img = cv2.GaussianBlur(img, (0, 0), sigma)
        names.append("blur%.2f" % sigma)
    if r.random() < 0.3:
        h, w = img.shape
        for _ in range(r.randint(1, 3)):
            y = r.randint(0, h - 1)
            cv2.line(img, (0, y + r.randint(-20, 20)), (w - 1, y), r.choice([0, 255]), r.randint(1, 3))
        names.append("scratch")
    if r.random() < 0.4:
        sd = r.choice([8, 15, 25])
        noise = np.random.default_rng(seed).normal(0, sd, img.shape)
        img = np.clip(img.astype(np.float32) + noise, 0, 255).astype(np.uint8)
        names.append("noise%d" % sd)
    if r.random() < 0.3:
        lo = r.randint(40, 120)
        hi = r.randint(lo + 40, 240)
        img = (lo + img.astype(np.float32) * ((hi - lo) / 255.0)).astype(np.uint8)
        names.append("contrast%d-%d" % (lo, hi))
    return img, names


def build_corpus(folder, count, seed, symbologies):
    shutil.rmtree(folder, ignore_errors=True)
    tmp = os.path.join(folder, "tmp")
    os.makedirs(tmp)
    r = random.Random(seed)
    rows = []
    for i in range(count):
        name, number, make = r.choice(symbologies)
        data = make(r)
        base = rr.zint_modules(tmp, number, [], data)
        if base is None:
            continue
        img, names = distort(base, r, seed * 100003 + i)
        path = os.path.join(folder, "%05d_%s_%s.png" % (i, name, "_".join(names)))
        cv2.imwrite(path, img)
        rows.append((path, name, data))
    shutil.rmtree(tmp)
    return rows


def exact(expected, found):
    """The found text is the encoded one, up to punctuation, leading zeros and one or two
    check characters added or dropped (no partial reads)."""
    e, n = rr.normalise(expected), rr.normalise(found)
    return bool(n) and (n == e or n[:-1] == e or n[:-2] == e or e[:-1] == n or e[:-2] == n)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(rr.ROOT, "build-readrate"),
                        help="build folder (engine built there when missing; images in BUILD/stress-corpus)")
    parser.add_argument("--count", type=int, default=1500, help="number of images")
    parser.add_argument("--seed", type=int, default=12)
    parser.add_argument("--only", default="", help="comma-separated symbology names (default: all)")
    parser.add_argument("--jobs", type=int, default=3, help="build jobs")
    parser.add_argument("--modes", action="store_true",
                        help="also read with each localisation mode alone (images the default modes miss)")
    args = parser.parse_args()
    names = set(args.only.split(",")) if args.only else None
    symbologies = [s for s in SYMBOLOGIES if names is None or s[0] in names]
    if not symbologies:
        sys.exit("stress: no symbology selected")
    exe = rr.ensure_engine(args.build, args.jobs)
    rows = build_corpus(os.path.join(args.build, "stress-corpus"), args.count, args.seed, symbologies)
    paths = [p for p, _, _ in rows]
    blank = os.path.join(args.build, "stress-corpus", "blank.png")
    cv2.imwrite(blank, np.full((200, 300), 255, np.uint8))
    cells = [paths[i:i + 100] for i in range(0, len(paths), 100)]
    readers = [("Korvath",) + rr.run_engine(exe, paths)]
    for texts, _, column in (rr.run_zxing(cells, blank), rr.run_zbar(cells, blank)):
        if texts is not None:
            readers.append((column, texts, None))
    if args.modes:
        folder = os.path.join(args.build, "stress-corpus")
        for column, mode in SINGLE_MODES:
            readers.append((column,) + rr.run_engine(exe, paths, rr.mode_template(folder, mode)))
    # Per symbology and reader: images, read, wrong (some text, none of it the encoded one).
    table = {}
    notes = []
    mode_only = 0
    for path, name, data in rows:
        line = table.setdefault(name, {})
        read = {}
        for column, texts, _ in readers:
            found = texts.get(path, [])
            ok = any(exact(data, t) for t in found)
            read[column] = ok
            cell = line.setdefault(column, [0, 0, 0])
            cell[0] += 1
            cell[1] += ok
            if found and not ok:
                cell[2] += 1
                if column == "Korvath":
                    notes.append("wrong   %s  %s -> %s" % (os.path.basename(path), data, " | ".join(found)))
        if not read["Korvath"] and any(read.get(c) for c, _ in SINGLE_MODES):
            mode_only += 1
        if not read["Korvath"] and any(read.values()):
            others = ", ".join(c for c, ok in read.items() if ok)
            notes.append("missed  %s  %s (read by %s)" % (os.path.basename(path), data, others))
    columns = [c for c, _, _ in readers]
    print("Read and wrong reads on %d images (seed %d), every image a random mixture of conditions." %
          (len(rows), args.seed))
    print("%-9s %5s | " % ("", "n") + " | ".join("%-17s" % c for c in columns))
    print("-" * (18 + 20 * len(columns)))
    totals = {c: [0, 0, 0] for c in columns}
    for name, _, _ in symbologies:
        line = table.get(name)
        if not line:
            continue
        n = line[columns[0]][0]
        cells_text = []
        for c in columns:
            total, ok, wrong = line[c]
            for k, v in enumerate((total, ok, wrong)):
                totals[c][k] += v
            cells_text.append("%5.1f%% %3d wrong" % (100.0 * ok / total, wrong))
        print("%-9s %5d | " % (name, n) + " | ".join("%-17s" % t for t in cells_text))
    n = totals[columns[0]][0]
    print("%-9s %5d | " % ("all", n) + " | ".join(
        "%-17s" % ("%5.1f%% %3d wrong" % (100.0 * totals[c][1] / max(1, totals[c][0]), totals[c][2]))
        for c in columns))
    if args.modes:
        print("%d images are read by one mode alone and missed by the default modes together." % mode_only)
    print()
    print("\n".join(notes))


if __name__ == "__main__":
    main()
