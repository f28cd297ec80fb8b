#!/usr/bin/env python3
"""Writes the example input test.dat of quorvel.

The table is the response of one damped oscillator,

    chi(w) = wp^2 / (w0^2 - w^2 - i gamma w),

with w0 = 2, gamma = 0.5 and wp^2 = 2.25, on the grid w = i / 400,
i = 0..4000, from 0 to 10 (beyond the pole range -8 .. 8 of quorvel).
Its imaginary part

    chi''(w) = wp^2 gamma w / ((w0^2 - w^2)^2 + gamma^2 w^2)

is odd in w, and its Kramers-Kronig partner is known in closed form,

    chi'(w) = wp^2 (w0^2 - w^2) / ((w0^2 - w^2)^2 + gamma^2 w^2),

which is what quorvel should print in its third column, up to the truncation
of the integral at w = 10 (about wp^2 gamma / (pi 10^2) = 3.6e-3 near w = 0).

Layout: 13 header records (quorvel counts its 13 header records without
blank lines: a blank line among them would make the first data row the
13th header record), then one row per frequency with five columns:
  1  the row number (a label: quorvel prints the last row's value)
  2  w
  3  chi'(w)   (the closed-form partner; quorvel reads and discards it)
  4  |chi(w)|  (spare; read and discarded)
  5  chi''(w)  (the imaginary part that quorvel transforms)

Run with no arguments in this directory; the output is deterministic
(binary64 arithmetic and shortest round-trip decimals only).
"""
import math

W0 = 2.0
GAMMA = 0.5
WP2 = 2.25
STEPS_PER_UNIT = 400
ROWS = 4001


def parts(w):
    """chi'(w) and chi''(w) of the damped oscillator."""
    detuning = W0 * W0 - w * w
    denominator = detuning * detuning + (GAMMA * w) * (GAMMA * w)
    return WP2 * detuning / denominator, WP2 * GAMMA * w / denominator


HEADER = [
    "# quorvel example: one damped oscillator, w0 = 2, gamma = 0.5, wp^2 = 2.25",
    "# chi(w) = wp^2 / (w0^2 - w^2 - i gamma w), tabulated for w = i/400, i = 0..4000",
    "# written by gen_test_dat.py; quorvel transforms column 5 into its partner",
    "# 13 header records (blank lines are not counted), then one row per frequency",
    "# column 1: row number (a label; quorvel prints the value of the last row)",
    "# column 2: frequency w",
    "# column 3: chi'(w), the closed-form partner (read and discarded)",
    "# column 4: |chi(w)| (read and discarded)",
    "# column 5: chi''(w) = wp^2 gamma w / ((w0^2 - w^2)^2 + gamma^2 w^2)",
    "# expected: column 3 of quorvel's output close to",
    "#   chi'(w) = wp^2 (w0^2 - w^2) / ((w0^2 - w^2)^2 + gamma^2 w^2)",
    "# up to the truncation of the integral at w = 10",
    "# row     w     chi'     |chi|     chi''",
]


def write_table(path, header, chi):
    """Writes `header`, then one row per frequency of the grid w = i / 400,
    i = 0..4000: row number, w, chi'(w), |chi(w)|, chi''(w), with
    chi'(w), chi''(w) = chi(w)."""
    lines = list(header)
    for i in range(ROWS):
        w = i / STEPS_PER_UNIT
        real, imag = chi(w)
        magnitude = math.sqrt(real * real + imag * imag)
        lines.append(" ".join(repr(v) for v in (float(i + 1), w, real, magnitude, imag)))
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def main():
    write_table("test.dat", HEADER, parts)


if __name__ == "__main__":
    main()
