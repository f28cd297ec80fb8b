#!/usr/bin/env python3
"""Writes a measured spectrum and its instrument for tolvane --resolution,
--ratio and --window-scan: broadened.dat, broadened2.dat and resolution.dat.

The spectrum S(w) is in detailed balance, S(-w) = exp(-beta w) S(w), at
beta = 0.8: a line at 0 of width 1 with a pair at +-2.5, times
exp(beta w / 2) (broadened.dat); broadened2.dat is a second spectrum at the
same temperature, one line of width 1.6, as a second scattering angle would
give it. Both are broadened by one asymmetric instrument R, a main peak with
a shoulder on its high side (0.8 N(0, 0.6^2) + 0.2 N(1.1, 0.9^2)), so that
I = S * R no longer is in balance: tolvane --temperature reads beta = 0.81
from it. A Gaussian line times exp(beta w / 2) is a Gaussian, and so is its
convolution with a Gaussian, so I is computed in closed form on w = -40 ..
40 in steps of 0.02; resolution.dat tabulates R on a grid of its own,
-12 .. 12 in steps of 0.01, under a comment line (read it with
--skip-comments).

Run with no arguments in this directory; the output is deterministic.
"""
import math

BETA = 0.8
# (weight, centre, sd) of the instrument's Gaussians.
INSTRUMENT = [(0.8, 0.0, 0.6), (0.2, 1.1, 0.9)]


def lines(s, pair):
    """The Gaussians of a line of width s at 0 (and at +-pair, weight 0.4) times exp(beta w / 2)."""
    out = []
    for c, weight in [(0.0, 1.0)] + ([(pair, 0.4), (-pair, 0.4)] if pair else []):
        factor = math.sqrt(2 * math.pi) * s * math.exp(BETA * c / 2 + BETA * BETA * s * s / 8)
        out.append((weight * factor, c + BETA * s * s / 2, s))
    return out


def density(g, w):
    return sum(a * math.exp(-0.5 * ((w - c) / sd) ** 2) / (sd * math.sqrt(2 * math.pi)) for a, c, sd in g)


def broadened(g):
    return [(a * b, c + d, math.hypot(s, t)) for a, c, s in g for b, d, t in INSTRUMENT]


def write(name, g, lo, hi, step, head=""):
    n = round((hi - lo) / step)
    with open(name, "w", encoding="ascii") as f:
        f.write(head)
        for i in range(n + 1):
            w = lo + step * i
            f.write(f"{w!r} {density(g, w)!r}\n")


if __name__ == "__main__":
    write("broadened.dat", broadened(lines(1.0, 2.5)), -40.0, 40.0, 0.02)
    write("broadened2.dat", broadened(lines(1.6, 0.0)), -40.0, 40.0, 0.02)
    write("resolution.dat", INSTRUMENT, -12.0, 12.0, 0.01, "# the instrument R(w): 0.8 N(0, 0.6^2) + 0.2 N(1.1, 0.9^2)\n")
