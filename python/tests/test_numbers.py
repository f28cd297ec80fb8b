"""The module's numbers are the programs' bytes: the arrays of each function,
formatted with the programs' own field writers, equal examples/expected and
the programs' outputs on tables of our own, at several thread counts."""
import shutil
import warnings

import numpy as np
import pytest

import quorvel_suite as qs
from quorvel_suite import many_tables
from conftest import EXAMPLES, FIXTURES, read_bytes, run_program

THREADS = (1, 2, 5)


def quorvel_columns(path):
    rows = many_tables.read_rows(path, 13)
    return rows, np.array([r[1] for r in rows]), np.array([r[4] for r in rows])


@pytest.mark.parametrize("threads", THREADS)
def test_quorvel_example(threads):
    rows, omega, chi2 = quorvel_columns(EXAMPLES / "test.dat")
    q = qs.kramers_kronig(omega, chi2, threads=threads)
    assert not q.stopped and q.stop_pole is None and len(q.end_points) == 0
    text = qs.format_rows([np.full(len(q.values), rows[-1][0]), q.poles, q.values], 15, 7)
    assert text == read_bytes(EXAMPLES / "expected" / "quorvel.out")
    assert many_tables.quorvel_texts(rows, threads) == (text, "")


# The fixtures of quorvel's own tests: a NaN, a step, a stop, and accuracy
# records before a stop; what quorvel printed and wrote to fort.21.
@pytest.mark.parametrize("name", ["nan", "step", "stop", "records_then_stop"])
def test_quorvel_fixtures(name):
    rows, omega, chi2 = quorvel_columns(FIXTURES / f"{name}.dat")
    fort21 = FIXTURES / f"{name}.fort21"
    for threads in THREADS:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            q = qs.kramers_kronig(omega, chi2, threads=threads)
        text = qs.format_rows([np.full(len(q.values), rows[-1][0]), q.poles[: len(q.values)], q.values], 15, 7)
        assert text == read_bytes(FIXTURES / f"{name}.out")
        assert many_tables.fort21_text(q) == (read_bytes(fort21) if fort21.exists() else "")
        stops = "stop" in name
        assert q.stopped == stops
        assert (q.stop_pole == len(q.values)) if stops else q.stop_pole is None
        assert q.stop_kind == ("polint_stop" if stops else "")
        told = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
        assert any("NaN" in m for m in told) == (name == "nan")
        assert any("stopped at pole" in m for m in told) == stops


def own_quorvel_table(path, with_end_point):
    """A damped oscillator's chi'' on a grid of our own, 13 header records;
    with_end_point ends the table at 8, so that the first pole, -8, is on its end."""
    top = 8.0 if with_end_point else 9.3
    omega = np.linspace(0.0, top, 301)
    chi2 = 0.2 * omega / ((1.3 - omega**2) ** 2 + (0.2 * omega) ** 2)
    with open(path, "w") as f:
        f.write("".join(f"# header {i}\n" for i in range(13)))
        f.write("".join(f"{i + 1} {w!r} 0 0 {c!r}\n" for i, (w, c) in enumerate(zip(omega, chi2))))


@pytest.mark.parametrize("with_end_point", [False, True])
def test_quorvel_modes_on_a_table_of_our_own(scratch, with_end_point):
    own_quorvel_table(scratch / "own.dat", with_end_point)
    rows, omega, chi2 = quorvel_columns(scratch / "own.dat")
    quadrature = run_program("quorvel", scratch, "own.dat")
    exact = run_program("quorvel", scratch, "--exact", "own.dat")
    checked = run_program("quorvel", scratch, "--check", "--check-report=report.txt", "own.dat")
    assert quadrature.returncode == exact.returncode == checked.returncode == 0
    assert many_tables.quorvel_texts(rows, 3)[0] == quadrature.stdout
    assert quadrature.stdout.count("END POINT") == int(with_end_point)
    poles = qs.pole_grid()
    for threads in THREADS:
        x = qs.kramers_kronig(omega, chi2, method="exact", threads=threads)
        text = qs.format_rows([np.full(len(poles), rows[-1][0]), poles, x.values], 15, 7)
        assert many_tables.with_end_point_lines(text, x.end_points, omega[-1], poles) == exact.stdout
        q = qs.kramers_kronig(omega, chi2, threads=threads)
        assert qs.check(poles, q.values, x.values).text == read_bytes(scratch / "report.txt")


@pytest.mark.parametrize("threads", THREADS)
def test_tolvane_example(threads):
    rows = many_tables.read_rows(EXAMPLES / "test_skw.dat")
    t = qs.exponential_transform([r[0] for r in rows], [r[1] for r in rows], threads=threads)
    assert qs.format_rows([t.tau, t.ft, t.g, t.gft], 19, 10, 3) == read_bytes(EXAMPLES / "expected" / "tolvane.out")
    # The same grid given as an array, and as its step, offset and count.
    for tau in ({"tau": qs.tau_grid()}, {"tau_step": np.float32(0.01).item(), "tau_count": 1000}):
        again = qs.exponential_transform([r[0] for r in rows], [r[1] for r in rows], threads=threads, **tau)
        assert np.array_equal(again.gft, t.gft)


@pytest.mark.parametrize("threads", THREADS)
def test_marlith_example(threads):
    rows = many_tables.read_rows(EXAMPLES / "test_skw_av_bronze.dat")
    out, side = many_tables.marlith_texts(rows, threads)
    assert side == read_bytes(EXAMPLES / "expected" / "fort.42")
    assert out == read_bytes(EXAMPLES / "expected" / "marlith.out")


def test_transforms_on_tables_of_our_own(scratch):
    """tolvane and marlith on a spectrum of our own, with options, against the programs."""
    omega = np.round(np.linspace(-12.0, 12.0, 4003), 6)
    s = np.exp(-((omega - 0.7) ** 2)) + 0.3 * np.exp(-((omega + 2.1) ** 2) / 0.5)
    (scratch / "own.dat").write_text("".join(f"{w!r} {v!r}\n" for w, v in zip(omega, s)))
    tolvane = run_program("tolvane", scratch, "--all-rows", "--window=-6,9", "--tau-step=0.02", "--tau-offset=1",
                          "--tau-count=300", "--fwhm=4", "own.dat")
    marlith = run_program("marlith", scratch, "--thin=3", "--seed=77", "--count-scale=1e3", "own.dat")
    assert tolvane.returncode == marlith.returncode == 0
    t = qs.exponential_transform(omega, s, window=(-6.0, 9.0), tau_step=0.02, tau_offset=1.0, tau_count=300, fwhm=4.0)
    assert qs.format_rows([t.tau, t.ft, t.g, t.gft], 19, 10, 3) == tolvane.stdout
    n = qs.noisy_copy(omega, s, thin=3, seed=77, count_scale=1e3)
    side = "".join(qs.format_free([w, v, d]) + "\n" for w, v, d in zip(n.omega, n.s, n.deviates))
    assert side == read_bytes(scratch / "fort.42")
    m = qs.exponential_transform(n.omega, n.s, window=(-5.0, 5.0))
    head = qs.format_free(["!av=", n.av, "standard deviation=", n.sd]) + "\n"
    assert head + qs.format_rows([m.tau, m.ft, m.g, m.gft], 19, 10, 3) == marlith.stdout


def test_field_writers():
    cases = [
        ((-0.0, 15, 7), "-0.0000000E+00"),
        ((1.0e100, 15, 7), "  1.0000000+100"),
        ((float("nan"), 15, 7), "            NaN"),
        ((-0.29000001214, 19, 10, 3), " -2.9000001214E-001"),
    ]
    for args, text in cases:
        assert qs.format_es(*args) == text.rjust(args[1])
    assert qs.format_free(["!av=", np.float32(1.661791), 0.1, float("inf")]) == " !av= 1.661791 0.1 Infinity"
    assert qs.format_free([]) == " "
