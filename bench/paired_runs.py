#!/usr/bin/env python3
"""Times two programs in turn, whole runs (A B A B ...), and prints the
medians of their wall times and of the pairs' ratios A/B.

Usage: paired_runs.py [--runs N] [--threads T] [--dir DIR] [--args=ARGS] A [-- B]

A and B are program paths (B defaults to A); each run starts in DIR (the
working directory by default) with standard input empty and its output
read into a pipe and thrown away, and OMP_NUM_THREADS=T when T is given.
ARGS (one string, split as a shell splits words; give it after "=", as in
--args=--quiet) follows both programs.
The machine's one-minute load is printed before and after, since a shared
machine's other work moves the figures on many threads.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import time


def run_once(program, cwd, env, args=()):
    start = time.perf_counter()
    subprocess.run([program, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                   stderr=subprocess.PIPE, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--threads", type=int)
    parser.add_argument("--dir", default=".")
    parser.add_argument("--args", default="")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    names = [p for p in args.programs if p != "--"]
    a = names[0]
    b = names[1] if len(names) > 1 else a
    env = dict(os.environ)
    if args.threads is not None:
        env["OMP_NUM_THREADS"] = str(args.threads)
    extra = shlex.split(args.args)
    load_before = os.getloadavg()[0]
    run_once(a, args.dir, env, extra)
    run_once(b, args.dir, env, extra)
    ta, tb = [], []
    for _ in range(args.runs):
        ta.append(run_once(a, args.dir, env, extra))
        tb.append(run_once(b, args.dir, env, extra))
    ratios = [x / y for x, y in zip(ta, tb)]
    print(f"A {statistics.median(ta) * 1e3:.2f} ms  B {statistics.median(tb) * 1e3:.2f} ms  "
          f"A/B {statistics.median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f})  "
          f"load {load_before:.1f} to {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
