#!/usr/bin/env python3
"""Result comparison: two builds of the engine over the read-rate and stress corpora.

A change meant only to make the engine faster must leave every image's results as they were.
This reads the readrate.py corpus and the stress.py corpora (one per seed) with the
ReadBarcodes of an OLD and a NEW build and lists every image whose results differ: a text,
a format or the raw bytes, a barcode found by one build only, or a corner more than a pixel
away. Each difference is marked by what it does to the read (right / wrong / none before and
after). It also prints the decode time of both builds (sum and median per image).

    python3 bench/readrate/compare.py --old OLD_BUILD --new NEW_BUILD [--seeds 12,41] [--count 1500]

Both builds must hold samples/ReadBarcodes (a Release build: the time limit of a slow build
can cut a decode short). The corpora are written under --work (default NEW_BUILD/compare) and
reused while their recipe stays the same; the OLD build's results are kept there too and
reused while its ReadBarcodes is unchanged. See README.md beside this file.
"""
import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import random
import re
import statistics
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readrate as rr  # noqa: E402  (re-executes under the system python when cv2 is missing)
import stress  # noqa: E402

HEADER = re.compile(r"^(.*): (\d+) barcode\(s\) in -?\d+ ms$")
ENTRY = re.compile(r"^  \[(\d+)\] ([^:]*): (.*)$")
CORNERS = re.compile(r"^      page (-?\d+), corners \((-?\d+),(-?\d+)\) \((-?\d+),(-?\d+)\) \((-?\d+),(-?\d+)\) "
                     r"\((-?\d+),(-?\d+)\)$")
BYTES = re.compile(r"^      bytes \((\d+)\): ?(.*)$")


def parse_output(out, err, paths):
    """ReadBarcodes' plain output (--bytes --time) to {path: {"results": [...], "ms": t, "error": s}}."""
    known = set(paths)
    found = {p: {"results": [], "ms": None, "error": ""} for p in paths}
    current = None
    for line in out.split("\n"):
        fields = line.split("\t")
        if len(fields) == 3 and fields[1] == "#time_ms" and fields[0] in known:
            found[fields[0]]["ms"] = float(fields[2])
            continue
        m = HEADER.match(line)
        if m and m.group(1) in known:
            current = found[m.group(1)]
            continue
        m = ENTRY.match(line)
        if m and current is not None:
            current["results"].append({"format": m.group(2), "text": m.group(3), "corners": None, "bytes": ""})
            continue
        m = CORNERS.match(line)
        if m and current is not None and current["results"]:
            current["results"][-1]["page"] = int(m.group(1))
            current["results"][-1]["corners"] = [int(v) for v in m.groups()[1:]]
            continue
        m = BYTES.match(line)
        if m and current is not None and current["results"]:
            current["results"][-1]["bytes"] = m.group(2)
    for line in err.split("\n"):
        for p in known:
            if line.startswith(p + ": "):
                found[p]["error"] = line[len(p) + 2:]
    return found


def run_builds(exes, groups, workers):
    """Every (template, paths) group through each build ({label: exe}), in chunks over a few
    processes; the builds' chunks alternate, so that both run under the same machine load."""
    jobs = []
    for template, paths in groups:
        options = ["-t", template] if template else []
        for start in range(0, len(paths), 40):
            for label, exe in exes.items():
                jobs.append((label, exe, options, paths[start:start + 40]))

    def one(job):
        label, exe, options, chunk = job
        done = subprocess.run([exe, "--bytes", "--time"] + options + ["--"] + chunk, capture_output=True, text=True,
                              errors="replace")
        return label, parse_output(done.stdout, done.stderr, chunk)

    results = {label: {} for label in exes}
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for label, part in pool.map(one, jobs):
            results[label].update(part)
    return results


def build_stamp(exe):
    st = os.stat(exe)
    return hashlib.sha1(("%s %d %d" % (os.path.realpath(exe), st.st_size, st.st_mtime_ns)).encode()).hexdigest()[:16]


def readrate_rows(work, samples):
    corpus = os.path.join(work, "readrate-corpus")
    rr.build_corpus(corpus, samples, [s[0] for s in rr.SYMBOLOGIES])
    rows = [line.rstrip("\n").split("\t") for line in open(os.path.join(corpus, "truth.tsv"))]
    return corpus, [(path, rr.shown_data(cond, data), "%s/%s" % (name, cond)) for path, name, cond, data in rows]


def stress_rows(work, count, seed):
    folder = os.path.join(work, "stress-%d" % seed)
    truth = os.path.join(folder, "truth.tsv")
    recipe = zlib.crc32(open(stress.__file__, "rb").read()) ^ zlib.crc32(open(rr.__file__, "rb").read())
    stamp = "%d %d %d" % (count, seed, recipe)
    stamp_path = os.path.join(folder, "stamp")
    if not (os.path.exists(truth) and os.path.exists(stamp_path) and open(stamp_path).read() == stamp):
        rows = stress.build_corpus(folder, count, seed, stress.SYMBOLOGIES)
        with open(truth, "w") as f:
            for path, name, data in rows:
                f.write("%s\t%s\t%s\n" % (path, name, data))
        with open(stamp_path, "w") as f:
            f.write(stamp)
    rows = [line.rstrip("\n").split("\t") for line in open(truth)]
    return [(path, data, "stress-%d/%s" % (seed, name)) for path, name, data in rows]


def key(result):
    return (result["format"], result["text"], result["bytes"])


def corners_close(a, b):
    if a is None or b is None:
        return a is b
    return all(abs(x - y) <= 1 for x, y in zip(a, b))


def difference(old, new):
    """A short description of how two images' results differ, or None when they agree."""
    if old["error"] != new["error"]:
        return "error %r -> %r" % (old["error"], new["error"])
    a = sorted(old["results"], key=key)
    b = sorted(new["results"], key=key)
    if [key(r) for r in a] != [key(r) for r in b]:
        return "results %s -> %s" % ([r["format"] + ":" + r["text"] for r in a], [r["format"] + ":" + r["text"] for r in b])
    # Equal keys can repeat (two symbols of one text): each old result takes the nearest new one.
    rest = list(b)
    for r in a:
        match = next((s for s in rest if key(s) == key(r) and corners_close(r["corners"], s["corners"])), None)
        if match is None:
            other = next(s for s in rest if key(s) == key(r))
            return "corners of %s: %s -> %s" % (r["text"], r["corners"], other["corners"])
        rest.remove(match)
    return None


def judge(data, result):
    texts = [r["text"] for r in result["results"]]
    ok = rr.matches(data, texts) if data else False
    bad = any(rr.normalise(t) and not rr.matches(data, [t]) for t in texts)
    return ("right" if ok else "") + ("+wrong" if bad else "") or ("none" if not texts else "other")


def times_line(label, results, paths):
    spent = [results[p]["ms"] for p in paths if results.get(p, {}).get("ms") is not None]
    if not spent:
        return "  %-4s no times" % label
    return "  %-4s sum %9.0f ms   median %7.2f ms   mean %7.2f ms" % (label, sum(spent), statistics.median(spent),
                                                                       sum(spent) / len(spent))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--old", required=True, help="build folder of the reference engine")
    parser.add_argument("--new", required=True, help="build folder of the changed engine")
    parser.add_argument("--work", default="", help="corpora and cached results (default NEW/compare)")
    parser.add_argument("--samples", type=int, default=8, help="read-rate symbols per symbology")
    parser.add_argument("--seeds", default="12,41", help="stress corpora, comma-separated seeds (empty: none)")
    parser.add_argument("--count", type=int, default=1500, help="images per stress corpus")
    parser.add_argument("--no-readrate", action="store_true", help="stress corpora only")
    parser.add_argument("--workers", type=int, default=3, help="ReadBarcodes processes at once")
    parser.add_argument("--fresh", action="store_true",
                        help="read with the OLD build again, its chunks alternating with the NEW build's (the "
                             "kept results' times come from another machine load)")
    args = parser.parse_args()

    work = os.path.abspath(args.work or os.path.join(args.new, "compare"))
    os.makedirs(work, exist_ok=True)
    exes = {}
    for label, build in (("old", args.old), ("new", args.new)):
        exes[label] = os.path.join(os.path.abspath(build), "samples", "ReadBarcodes")
        if not os.path.exists(exes[label]):
            sys.exit("compare: no %s" % exes[label])

    rows = []
    groups = []
    if not args.no_readrate:
        corpus, some = readrate_rows(work, args.samples)
        rows += some
        by_template = collections.defaultdict(list)
        for path, _, where in some:
            name = where.split("/")[0]
            by_template[rr.mode_template(corpus, None, name) if name in rr.EXTRA_FORMATS else None].append(path)
        groups += list(by_template.items())
    for seed in [int(s) for s in args.seeds.split(",") if s]:
        some = stress_rows(work, args.count, seed)
        rows += some
        groups.append((None, [p for p, _, _ in some]))
    paths = [p for p, _, _ in rows]

    results = {}
    cache = os.path.join(work, "results-%s.json" % build_stamp(exes["old"]))
    listing = hashlib.sha1("\n".join(paths).encode()).hexdigest()
    if os.path.exists(cache) and not args.fresh:
        saved = json.load(open(cache))
        if saved.get("listing") == listing:
            results["old"] = saved["results"]
    todo = {label: exe for label, exe in exes.items() if label not in results}
    results.update(run_builds(todo, groups, args.workers))
    json.dump({"listing": listing, "results": results["old"]}, open(cache, "w"))

    changed = collections.Counter()
    print("Images whose results differ (old build %s, new build %s):" % (args.old, args.new))
    for path, data, where in rows:
        o, n = results["old"][path], results["new"][path]
        what = difference(o, n)
        if what is None:
            continue
        verdict = "%s -> %s" % (judge(data, o), judge(data, n))
        changed[verdict] += 1
        print("  %s/%s  [%s]  %s" % (where, os.path.basename(path), verdict, what))
    print("changed images: %d of %d" % (sum(changed.values()), len(rows)))
    for verdict, count in sorted(changed.items()):
        print("  %s: %d" % (verdict, count))
    timeouts = {label: sum(1 for p in paths if "time" in results[label][p]["error"].lower()) for label in results}
    print("time-outs: old %d, new %d" % (timeouts["old"], timeouts["new"]))
    print("decode time (ReadBarcodes --time, %d processes at once):" % args.workers)
    for label in ("old", "new"):
        print(times_line(label, results[label], paths))
    return 1 if changed else 0


if __name__ == "__main__":
    sys.exit(main())
