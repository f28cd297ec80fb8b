#!/usr/bin/env python3
"""Writes a two-peak table for timing quorvel's whole runs.

The table is the response of two damped oscillators,

    chi(w) = sum_k wp^2 / (w_k^2 - w^2 - i gamma w),   w_k = 2 and 5,

with gamma = 0.5 and wp^2 = 2.25 for both, on the grid w = i / 400,
i = 0..4000, in the layout of examples/test.dat (13 header records, then
row number, w, chi', |chi|, chi'').

Usage: gen_two_peak.py [OUTPUT]   (default: two_peak.dat in this directory)
"""
import importlib.util
import pathlib
import sys

# The table writer of the examples' generator, loaded by its path.
_spec = importlib.util.spec_from_file_location(
    "gen_test_dat", pathlib.Path(__file__).resolve().parent.parent / "examples" / "gen_test_dat.py")
examples = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(examples)

CENTRES = (2.0, 5.0)
GAMMA = 0.5
WP2 = 2.25


def parts(w):
    """chi'(w) and chi''(w) of the two oscillators together."""
    real = 0.0
    imag = 0.0
    for w0 in CENTRES:
        detuning = w0 * w0 - w * w
        denominator = detuning * detuning + (GAMMA * w) * (GAMMA * w)
        real += WP2 * detuning / denominator
        imag += WP2 * GAMMA * w / denominator
    return real, imag


HEADER = [
    "# two damped oscillators, w0 = 2 and 5, gamma = 0.5, wp^2 = 2.25",
    "# chi(w) = sum of wp^2 / (w0^2 - w^2 - i gamma w), for w = i/400, i = 0..4000",
    "# written by bench/gen_two_peak.py for timing whole runs",
    "# 13 header records, then one row per frequency",
    "# column 1: row number",
    "# column 2: frequency w",
    "# column 3: chi'(w), the closed-form partner",
    "# column 4: |chi(w)|",
    "# column 5: chi''(w)",
    "#",
    "#",
    "#",
    "# row     w     chi'     |chi|     chi''",
]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "two_peak.dat"
    examples.write_table(path, HEADER, parts)


if __name__ == "__main__":
    main()
