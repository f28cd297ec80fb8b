#!/usr/bin/env python3
"""Runs a quorvel build and a reference build of it on many generated tables
and compares everything a run leaves: standard output, standard error, exit
status and fort.21, byte for byte, at several thread counts.

    compare_quorvel.py NEW_QUORVEL REFERENCE_QUORVEL [--threads 1,2,3,8] [--random N]

The reference binary is not part of the repository (it is the build of an
earlier commit); the committed tests compare with committed expected files
instead. A table on which the reference does not end within --limit seconds is
reported as a hang of the reference, and the new build must then end within
the same limit. Exit status 0 when every case matches.
"""
import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "quorvel"))
import gen_fixtures  # noqa: E402
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "test.dat")


def fmt(x):
    if isinstance(x, str):
        return x
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "Inf" if x > 0 else "-Inf"
    return repr(float(x))


def table(rows, header=13, blank_header=False):
    lines = ["# header %d" % (i + 1) for i in range(header)]
    if blank_header:
        lines.insert(3, "")
    for r in rows:
        lines.append(" ".join(fmt(v) for v in r))
    return "\n".join(lines) + "\n"


def chi2(w, w0=2.0, g=0.5, wp2=2.25):
    d = w0 * w0 - w * w
    return wp2 * g * w / (d * d + (g * w) * (g * w))


def oscillator(first, h, count):
    return [[float(i + 1), first + i * h, 0.0, 0.0, chi2(first + i * h)] for i in range(count)]


def example_rows():
    rows = []
    with open(EXAMPLE) as f:
        lines = [l for l in f.read().split("\n") if l.strip()]
    for l in lines[13:]:
        rows.append([float(v) for v in l.split()])
    return rows


def fixed_cases():
    cases = {}
    with open(EXAMPLE) as f:
        cases["example"] = f.read()
    ex = example_rows()
    cases["example, 13 real header records"] = table([[1.0, 0.0, 0.0, 0.0, 0.0]] + ex)
    cases["two rows"] = table([[1, 0, 0, 0, 0], [2, 0.5, 0, 0, 0.1]])
    cases["three rows"] = table([[1, 0, 0, 0, 0], [2, 1, 0, 0, 1], [3, 2, 0, 0, 0]])
    cases["W exactly 8"] = table(oscillator(0.0, 0.05, 161))
    cases["W below 8"] = table(oscillator(0.0, 0.02, 252))
    cases["W 3"] = table(oscillator(0.0, 0.01, 301))
    cases["W above 8 on a pole"] = table(oscillator(0.0, 1.0 / 3.0, 25))
    cases["equal first frequencies at 0"] = table([[0, 0, 0, 0, 0.1]] + oscillator(0.0, 0.05, 180))
    rows = oscillator(0.0, 0.05, 180)
    cases["equal last frequencies"] = table(rows + [rows[-1]])
    # The committed fixtures of the end-to-end tests: stop, steps, NaN.
    for name, text in gen_fixtures.cases().items():
        cases["fixture " + name] = text
    for where in (-1, -2, 100, 0):
        for bad in (float("nan"), float("inf"), -float("inf"), 1e308, -1e308):
            rows = [list(r) for r in ex]
            rows[where][4] = bad
            cases["example, %s in column 5 of row %d" % (fmt(bad), where)] = table(rows)
    for where in (-1, 5, 0):
        for bad in (float("nan"), float("inf")):
            rows = [list(r) for r in oscillator(0.0, 0.05, 181)]
            rows[where][1] = bad
            cases["frequency %s in row %d" % (fmt(bad), where)] = table(rows)
    rows = oscillator(0.0, 0.05, 181)
    cases["descending frequencies"] = table(list(reversed(rows)))
    rows = oscillator(0.0, 0.05, 181)
    rows[50], rows[51] = rows[51], rows[50]
    cases["two rows swapped"] = table(rows)
    cases["negative frequencies"] = table(oscillator(-3.0, 0.05, 261))
    cases["tiny values"] = table([[i, i * 1e-300, 0, 0, (i % 3) * 1e-310] for i in range(50)])
    cases["huge range"] = table([[i, i * 1e300, 0, 0, float(i % 2)] for i in range(50)])
    cases["denormal frequencies"] = table([[i, i * 5e-324, 0, 0, float(i)] for i in range(40)] +
                                          [[41, 2.0, 0, 0, 1.0], [42, 9.0, 0, 0, 0.0]])
    cases["all equal frequencies"] = table([[i, 1.0, 0, 0, float(i)] for i in range(20)])
    cases["log spaced"] = table([[i, 10 ** (-12 + i * 0.05), 0, 0, math.sin(i * 0.3)] for i in range(261)])
    cases["column 1 varies, extra columns"] = table([[i * 7.5, i * 0.05, 1, 2, math.cos(i), 99, 98] for i in range(200)])
    cases["short header"] = table([], header=10)
    cases["one row"] = table([[1, 0, 0, 0, 0]])
    cases["malformed"] = table([]) + "1 0 0 0 0\n2 0.5 x 0 0.1\n3 1 0 0 0.2\n"
    return cases


def random_cases(count, seed):
    rnd = random.Random(seed)
    cases = {}
    for c in range(count):
        n = rnd.choice([2, 3, 5, 17, 100, 400, 1500])
        top = rnd.choice([8.0, 5.0, 10.0, 7.99, 12.5, rnd.uniform(0.5, 20.0)])
        xs = sorted(rnd.uniform(0.0, top) for _ in range(n - 2)) + [top]
        xs = [0.0 if rnd.random() < 0.7 else rnd.uniform(0, 0.1)] + xs
        xs.sort()
        # steps: repeated frequencies
        for _ in range(rnd.choice([0, 0, 1, 3])):
            k = rnd.randrange(1, n)
            xs[k] = xs[k - 1]
        ys = []
        level = 0.0
        for x in xs:
            if rnd.random() < 0.1:
                level += rnd.uniform(-2, 2)
            ys.append(level + rnd.uniform(-0.5, 0.5) * rnd.choice([0.0, 0.01, 1.0]))
        if rnd.random() < 0.15:
            ys[rnd.randrange(n)] = float("nan")
        if rnd.random() < 0.1:
            ys[rnd.randrange(max(1, n - 3))] = rnd.choice([float("inf"), 1e308])
        if rnd.random() < 0.1:
            k = rnd.randrange(1, n)
            xs[k], xs[k - 1] = xs[k - 1], xs[k]
        rows = [[float(i + 1), x, 0.0, 0.0, y] for i, (x, y) in enumerate(zip(xs, ys))]
        cases["random %d (n %d, W %s)" % (c, n, fmt(top))] = table(rows)
    return cases


def run(binary, text, threads, limit):
    d = tempfile.mkdtemp(prefix="qvcmp")
    try:
        with open(os.path.join(d, "test.dat"), "w") as f:
            f.write(text)
        env = dict(os.environ)
        if threads is None:
            env.pop("OMP_NUM_THREADS", None)
        else:
            env["OMP_NUM_THREADS"] = str(threads)
        try:
            p = subprocess.run([binary], cwd=d, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=limit)
        except subprocess.TimeoutExpired:
            return None
        f21 = os.path.join(d, "fort.21")
        fort21 = open(f21, "rb").read() if os.path.exists(f21) else None
        return (p.returncode, p.stdout, p.stderr, fort21)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def describe(a, b):
    names = ("exit status", "standard output", "standard error", "fort.21")
    for name, x, y in zip(names, a, b):
        if x != y:
            if isinstance(x, bytes) and isinstance(y, bytes):
                xl, yl = x.split(b"\n"), y.split(b"\n")
                i = next((k for k in range(min(len(xl), len(yl))) if xl[k] != yl[k]), min(len(xl), len(yl)))
                return "%s differs at record %d: %r vs reference %r" % (
                    name, i + 1, xl[i] if i < len(xl) else b"<end>", yl[i] if i < len(yl) else b"<end>")
            return "%s: %r vs reference %r" % (name, x, y)
    return "same"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("new")
    ap.add_argument("reference")
    ap.add_argument("--threads", default="1,2,3,8")
    ap.add_argument("--random", type=int, default=60)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--limit", type=float, default=20.0)
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    args.new = os.path.abspath(args.new)
    args.reference = os.path.abspath(args.reference)
    threads = [int(t) for t in args.threads.split(",")]
    cases = fixed_cases()
    cases.update(random_cases(args.random, args.seed))

    def one(item):
        name, text = item
        ref = run(args.reference, text, 1, args.limit)
        lines = []
        bad = 0
        for t in threads:
            new = run(args.new, text, t, args.limit)
            if new is None:
                lines.append("FAIL  %s, %d threads: no end within %g s" % (name, t, args.limit))
                bad += 1
            elif ref is None:
                lines.append("hang  %s: the reference hangs; %d threads end with status %d" % (name, t, new[0]))
            elif new != ref:
                lines.append("FAIL  %s, %d threads: %s" % (name, t, describe(new, ref)))
                bad += 1
        if not lines:
            lines.append("ok    %s (status %d, %d bytes, fort.21 %s)" % (
                name, ref[0], len(ref[1]), "none" if ref[3] is None else "%d bytes" % len(ref[3])))
        return bad, lines

    failures = 0
    with ThreadPoolExecutor(args.jobs) as pool:
        for bad, lines in pool.map(one, cases.items()):
            failures += bad
            for l in lines:
                print(l, flush=True)
    print("%d cases, %d mismatches" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
