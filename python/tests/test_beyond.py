"""Anchors and tails in the module: the same bytes as quorvel --anchor and
--tail, anchors reproduced in the arrays, and the refusals."""
import numpy as np
import pytest

import quorvel_suite as qs
from quorvel_suite import many_tables
from conftest import run_program

W0, GAMMA, TOP = 4.0, 1.0, 10.0


def oscillator_rows(n=801):
    x = np.linspace(0.0, TOP, n)
    chi2 = GAMMA * x / ((W0 * W0 - x * x) ** 2 + GAMMA * GAMMA * x * x)
    return [[1.0, float(a), 0.0, 0.0, float(b)] for a, b in zip(x, chi2)]


def chi1(w):
    return (W0 * W0 - w * w) / ((W0 * W0 - w * w) ** 2 + GAMMA * GAMMA * w * w)


ANCHORS = [(f * TOP, chi1(f * TOP)) for f in (0.0, 0.4, 0.7)]


def write_table(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        f.write("header\n" * 13)
        for r in rows:
            f.write(" ".join(repr(v) for v in r) + "\n")


@pytest.mark.parametrize("method", ["quadrature", "exact"])
def test_anchors_are_reproduced_in_the_arrays(method):
    rows = oscillator_rows()
    omega = [r[1] for r in rows]
    chi2 = [r[4] for r in rows]
    poles = [w for w, _ in ANCHORS] + [-w for w, _ in ANCHORS] + [1.0, 9.0]
    for tail in (None, 3.0, "fit"):
        r = qs.kramers_kronig(omega, chi2, poles, method=method, anchors=ANCHORS, tail=tail)
        for i, (_, x) in enumerate(ANCHORS):
            assert r.values[i] == x and r.values[i + 3] == x
        plain = qs.kramers_kronig(omega, chi2, poles, method=method)
        np.testing.assert_allclose(r.values, plain.values + r.added, rtol=0.0, atol=1e-16)
        assert (r.tail_p is None) == (tail is None)
    assert qs.kramers_kronig(omega, chi2, [1.0], method=method, tail="fit").tail_p > 3.0


def test_the_same_bytes_as_quorvel(scratch):
    rows = oscillator_rows()
    write_table(scratch / "osc.dat", rows)
    args = [f"--anchor={w!r}:{x!r}" for w, x in ANCHORS] + ["--tail=3", "osc.dat"]
    run = run_program("quorvel", scratch, *args)
    assert run.returncode == 0, run.stderr
    out, side = many_tables.quorvel_texts(rows, 2, anchors=ANCHORS, tail=3.0)
    assert out == run.stdout
    assert "beyond the end of the table (W = 10)" in run.stderr
    many_tables.transform_table(scratch / "osc.dat", "quorvel", anchors=ANCHORS, tail=3.0)
    assert (scratch / "osc.quorvel.out").read_text(encoding="utf-8") == run.stdout


@pytest.mark.parametrize(
    "anchors, tail, words",
    [
        ([(20.0, 1.0)], None, "not inside the table's range"),
        ([(1.0, 1.0), (-1.0, 2.0)], None, "±w are one point"),
        ([(float(i), 0.0) for i in range(9)], None, "at most 8"),
        ([(1.0, float("nan"))], None, "not a finite number"),
        (None, 0.0, "tail must be a number above 0"),
        (None, "three", "tail must be a number above 0"),
        (None, 101.0, "at most 100"),
    ],
)
def test_refusals(anchors, tail, words):
    rows = oscillator_rows(101)
    with pytest.raises(ValueError, match=words):
        qs.kramers_kronig([r[1] for r in rows], [r[4] for r in rows], anchors=anchors, tail=tail)
