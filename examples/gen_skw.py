#!/usr/bin/env python3
"""Writes the example spectra test_skw.dat and test_skw_av_bronze.dat.

The spectrum is a dynamic structure factor in detailed balance,
S(-w) = exp(-beta w) S(w), at beta = 2: a symmetric sum of Gaussian peaks
(a quasi-elastic line at 0 and two excitations at +-1.5 and +-3.5) times
exp(beta w / 2). Its two-sided exponential transform
F(tau) = integral S(w) exp(-tau w) dw is then symmetric about tau = beta/2 = 1,
which is how a temperature is read off that transform.

test_skw.dat: 12090 rows on the even grid w = (2i - 12091) * 0.00075,
i = 1..12090, from -9.06675 to 9.06675 (beyond +-8).

test_skw_av_bronze.dat: the same spectrum as a measurement would give it,
on top of a flat background of 1e-5, in 6007 rows (not a multiple of ten) on
the grid w = -9.009 + 0.003 (i - 1). A few rows carry what a faulty channel
leaves behind: exact zeros, a small negative value, and one value exactly at
the binary32 rounding of 1e-6 (the smallest value that receives noise).

Run with no arguments in this directory; the output is deterministic.
"""
import math

BETA = 2.0
# (centre, width, weight) of the peaks of the symmetric part; each peak at
# w0 > 0 has its mirror image at -w0.
PEAKS = [(0.0, 0.30, 0.5), (1.5, 0.25, 1.0), (3.5, 0.40, 0.3)]
BACKGROUND = 1e-5


def gaussian(x, centre, width):
    return math.exp(-((x - centre) ** 2) / (2.0 * width * width)) / (width * math.sqrt(2.0 * math.pi))


def symmetric_part(w):
    total = 0.0
    for centre, width, weight in PEAKS:
        if centre == 0.0:
            total += weight * gaussian(w, 0.0, width)
        else:
            total += weight * (gaussian(w, centre, width) + gaussian(w, -centre, width))
    return total


def spectrum(w):
    return symmetric_part(w) * math.exp(0.5 * BETA * w)


def write_table(name, rows):
    with open(name, "w", newline="\n") as out:
        for w, s in rows:
            out.write(f"{w:.5f} {s!r}\n")


def main():
    skw = []
    for i in range(1, 12091):
        w = (2 * i - 12091) * 0.00075
        skw.append((w, spectrum(w)))
    write_table("test_skw.dat", skw)

    # Rows of the bronze table from a faulty channel; all of them are kept
    # rows (multiples of ten).
    residues = {1350: 0.0, 1400: -2.5e-6, 5900: 0.0, 5990: 9.999999974752427e-07}
    bronze = []
    for i in range(1, 6008):
        w = round(-9.009 + 0.003 * (i - 1), 3)
        bronze.append((w, residues.get(i, spectrum(w) + BACKGROUND)))
    write_table("test_skw_av_bronze.dat", bronze)


if __name__ == "__main__":
    main()
