"""The module's numbers are the programs' bytes: the arrays of each function,
formatted with the programs' own field writers, equal examples/expected and
the programs' outputs on tables of our own, at several thread counts."""
import shutil
import subprocess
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


# What each warning of quorvel (a line of its standard error) and of the
# module is about, by the words it holds; the line before quorvel's STOP names
# the rows of the stop, which the module's one warning of the stop says.
WARNING_KINDS = [
    ("NaN or an infinity", "non-finite"),
    ("out of order", "decrease"),
    ("starts at", "starts above 0"),
    ("accuracy record", "accuracy records"),
    ("from the exact transform of the interpolated table by more than", "poles off"),
    ("overflows at", "overflow"),
    ("overflows double precision", "overflow"),
    ("exactly on a jump", "on a jump"),
    ("share the frequency", "stop"),
    ("cannot interpolate", "stop"),
    ("stopped at pole", "stop"),
    ("cover less than a tenth", "coverage"),
    ("beyond the range", "coverage"),
]


def warning_kinds(messages):
    kinds = []
    for m in messages:
        if m.startswith("STOP "):
            continue
        kinds.append(next((kind for words, kind in WARNING_KINDS if words in m), m))
    return kinds


def module_warnings(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]


def same_words_as_quorvel(module, program):
    """The warnings of the module say what quorvel's say, in the same order;
    those of the accuracy records and of the self-check in quorvel's words."""
    lines = program.splitlines()
    assert warning_kinds(module) == warning_kinds(lines), (module, lines)
    for m, line in zip(module, [l for l in lines if not l.startswith("STOP ")]):
        if "accuracy record" in m:
            assert m[m.index(", for ") :] == line[line.index(", for ") :]
        if "from the exact transform" in m:
            assert line == "quorvel: warning: " + m.replace(
                ". method='exact' gives the exact values; the result's check lists those poles",
                ". --exact prints the exact values, --check lists those poles")


# The fixtures of quorvel's own tests: a NaN, a step, a stop, and accuracy
# records before a stop; what quorvel printed, wrote to fort.21 and warned of.
@pytest.mark.parametrize("name", ["nan", "step", "stop", "records_then_stop"])
def test_quorvel_fixtures(scratch, name):
    rows, omega, chi2 = quorvel_columns(FIXTURES / f"{name}.dat")
    shutil.copy(FIXTURES / f"{name}.dat", scratch / "test.dat")
    run = run_program("quorvel", scratch)
    fort21 = FIXTURES / f"{name}.fort21"
    for threads in THREADS:
        q, told = module_warnings(lambda: qs.kramers_kronig(omega, chi2, threads=threads))
        text = qs.format_rows([np.full(len(q.values), rows[-1][0]), q.poles[: len(q.values)], q.values], 15, 7)
        assert text == read_bytes(FIXTURES / f"{name}.out") == run.stdout
        assert many_tables.fort21_text(q) == (read_bytes(fort21) if fort21.exists() else "")
        stops = "stop" in name
        assert q.stopped == stops
        assert (q.stop_pole == len(q.values)) if stops else q.stop_pole is None
        assert q.stop_kind == ("polint_stop" if stops else "")
        same_words_as_quorvel(told, run.stderr)
        # The self-check where quorvel makes it: a table of finite numbers with an exact interpolant.
        assert (q.check is not None) == (name == "step")
        assert (q.check_skipped == "") == (name == "step")


def test_the_self_check_is_quorvels(scratch):
    """The example's self-check: quorvel.err in the module's warning, and the
    check against the exact values as --check reports it."""
    rows, omega, chi2 = quorvel_columns(EXAMPLES / "test.dat")
    shutil.copy(EXAMPLES / "test.dat", scratch)
    checked = run_program("quorvel", scratch, "--check", "--check-report=report.txt")
    exact = run_program("quorvel", scratch, "--exact")
    for threads in THREADS:
        q, told = module_warnings(lambda: qs.kramers_kronig(omega, chi2, threads=threads))
        same_words_as_quorvel(told, read_bytes(EXAMPLES / "expected" / "quorvel.err"))
        assert len(told) == 1 and q.check_skipped == "" and q.overflows == 0
        assert q.check.text == read_bytes(scratch / "report.txt")
        assert len(q.check.worst) == 57 and q.check.poles == 6000
        assert qs.format_rows([np.full(6000, rows[-1][0]), q.poles, q.exact], 15, 7) == exact.stdout
        quiet, told = module_warnings(lambda: qs.kramers_kronig(omega, chi2, threads=threads, check=False))
        assert told == [] and quiet.check is None and quiet.exact is None and quiet.check_skipped == "check=False"
        assert np.array_equal(quiet.values, q.values)


def poles_at_rows_texts(rows, omega, chi2, threads):
    """quorvel --poles-at-rows's and --poles-at-rows --exact's standard output, and the warnings of the first."""
    q, told = module_warnings(lambda: qs.kramers_kronig(omega, chi2, "rows", threads=threads))
    x = qs.kramers_kronig(omega, chi2, "rows", method="exact", threads=threads)
    assert np.array_equal(q.poles, qs.row_poles(omega)) and np.array_equal(x.poles, q.poles)
    texts = []
    for r in (q, x):
        column1 = np.full(len(r.values), rows[-1][0])
        texts.append(many_tables.with_end_point_lines(qs.format_rows([column1, r.poles, r.values], 15, 7),
                                                      r.end_points, omega[-1], r.poles))
    # The self-check's exact values are --exact's, where the check is made.
    if np.isnan(omega).any():
        assert q.exact is None
    else:
        assert np.array_equal(q.exact, x.values)
    return q, texts, told


@pytest.mark.parametrize("table", ["example", "own", "step", "a NaN frequency"])
def test_poles_at_the_rows(scratch, table):
    """--poles-at-rows: a pole on every distinct frequency (a NaN is none), the
    last on W with its end-point line and -0, in the quadrature and in the
    exact transform."""
    if table == "example":
        shutil.copy(EXAMPLES / "test.dat", scratch / "test.dat")
    elif table == "own":
        own_quorvel_table(scratch / "test.dat", with_end_point=False)
    elif table == "step":
        shutil.copy(FIXTURES / "step.dat", scratch / "test.dat")
    else:
        omega = np.linspace(0.0, 9.0, 91)
        chi2 = oscillator(omega)
        omega[40] = np.nan
        write_quorvel_table(scratch / "test.dat", omega, chi2)
    rows, omega, chi2 = quorvel_columns(scratch / "test.dat")
    quadrature = run_program("quorvel", scratch, "--poles-at-rows")
    exact = run_program("quorvel", scratch, "--poles-at-rows", "--exact")
    assert quadrature.returncode == exact.returncode == 0
    for threads in THREADS:
        q, (q_text, x_text), told = poles_at_rows_texts(rows, omega, chi2, threads)
        assert q_text == quadrature.stdout and x_text == exact.stdout
        assert list(q.end_points) == [len(q.poles) - 1] and q.poles[-1] == omega[-1]
        assert q.values[-1] == 0.0 and np.signbit(q.values[-1])
        same_words_as_quorvel(told, quadrature.stderr)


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


def test_quorvel_exact_on_values_too_large_for_its_sums(scratch):
    """chi'' up to 1.7e308: the exact values that fit are printed (no NaN),
    those that do not are infinities, told in one warning with their count
    and first pole, by quorvel --exact and by method='exact' alike."""
    omega = np.arange(201) / 20.0
    chi2 = omega * np.exp(-omega)
    chi2[-1] = 1e306
    flat = np.full(201, 1.7e308)
    poles = np.linspace(9.9, 10.1, 11)
    for values, expected in ((chi2, 0), (flat, 10)):
        with open(scratch / "big.dat", "w") as f:
            f.write("".join(f"{i + 1} {w!r} 0 0 {c!r}\n" for i, (w, c) in enumerate(zip(omega, values))))
        np.savetxt(scratch / "poles.txt", poles)
        program = run_program("quorvel", scratch, "--header-records=0", "--exact", "--poles-file=poles.txt", "big.dat")
        assert program.returncode == 0 and "NaN" not in program.stdout
        x, told = module_warnings(lambda: qs.kramers_kronig(omega, values, poles, method="exact"))
        assert not np.isnan(x.values).any() and np.isinf(x.values).sum() == expected
        text = qs.format_rows([np.full(len(poles), 201.0), poles, x.values], 15, 7)
        assert many_tables.with_end_point_lines(text, x.end_points, omega[-1], poles) == program.stdout
        overflow = [m for m in told if "overflows double precision" in m]
        said = [m for m in program.stderr.splitlines() if "overflows double precision" in m]
        assert len(overflow) == len(said) == (1 if expected else 0)
        if expected:
            assert f"at {expected} of the poles (the first at w = 9.9000000E+00)" in overflow[0]
            assert said[0] == "quorvel: warning: " + overflow[0]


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


def temperature_records(t, noisy=False):
    """The records of tolvane --temperature for a Temperature (of marlith's
    when `noisy`)."""
    return many_tables.temperature_text(t, noisy=noisy)


def ensemble_records(e, of, window, fwhm):
    """The records of marlith --ensemble --temperature for an Ensemble."""
    head = [
        ["minimised", of],
        ["window", *window],
        ["fwhm", fwhm],
        ["realisations", float(len(e.seeds))],
        ["seeds", float(e.seeds[0]), float(e.seeds[-1])],
        ["minima", float(e.minima)],
        ["beta_mean", e.beta_mean],
        ["beta_sd", e.beta_sd],
        ["beta_se", e.beta_se],
        ["T_of_beta_mean", e.T_of_beta_mean],
        ["asymmetry_mean", e.asymmetry_mean],
        ["noise_asymmetry", e.noise_asymmetry],
    ]
    seeds = [["seed", float(k), "beta", b, m] for k, b, m in zip(e.seeds, e.beta, e.minimum)]
    return "".join(qs.format_free(r) + "\n" for r in head + seeds)


# tolvane --temperature: a reading that holds, windows that cut the
# spectrum, one side of w = 0, g F without an interior minimum.
TEMPERATURE_CASES = [
    ([], {}),
    (["--temperature=deconvolved"], {"of": "gF"}),
    (["--window=-1,8"], {"window": (-1.0, 8.0)}),
    (["--window=-4,4", "--fwhm=3"], {"window": (-4.0, 4.0), "fwhm": 3.0}),
    (["--window=0.5,8"], {"window": (0.5, 8.0)}),
    (["--temperature=deconvolved", "--window=-3,3"], {"of": "gF", "window": (-3.0, 3.0)}),
]


@pytest.mark.parametrize("options,keywords", TEMPERATURE_CASES)
def test_tolvane_temperature(scratch, options, keywords):
    shutil.copy(EXAMPLES / "test_skw.dat", scratch)
    flag = [] if any(o.startswith("--temperature") for o in options) else ["--temperature"]
    run = run_program("tolvane", scratch, *flag, *options)
    assert run.returncode == 0
    rows = many_tables.read_rows(EXAMPLES / "test_skw.dat")
    for threads in THREADS:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            t = qs.temperature([r[0] for r in rows], [r[1] for r in rows], threads=threads, **keywords)
        assert temperature_records(t) == run.stdout
        # A warning where the program warns.
        assert bool(caught) == bool(run.stderr), (run.stderr, [str(w.message) for w in caught])


@pytest.mark.parametrize("options,keywords", [([], {}), (["--temperature=deconvolved", "--window=-2,2"],
                                                         {"of": "gF", "window": (-2.0, 2.0)})])
def test_marlith_temperature(scratch, options, keywords):
    shutil.copy(EXAMPLES / "test_skw_av_bronze.dat", scratch)
    flag = [] if options else ["--temperature"]
    run = run_program("marlith", scratch, *flag, *options)
    assert run.returncode == 0
    rows = many_tables.read_rows(EXAMPLES / "test_skw_av_bronze.dat")
    n = qs.noisy_copy([r[0] for r in rows], [r[1] for r in rows])
    keywords.setdefault("window", (-5.0, 5.0))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        t = qs.temperature(n.omega, n.s, threads=3, count_scale=1e6, **keywords)
    head = qs.format_free(["!av=", n.av, "standard deviation=", n.sd]) + "\n"
    assert head + temperature_records(t, noisy=True) == run.stdout
    assert read_bytes(scratch / "fort.42") == read_bytes(EXAMPLES / "expected" / "fort.42")


def test_marlith_ensemble(scratch):
    shutil.copy(EXAMPLES / "test_skw_av_bronze.dat", scratch)
    rows = many_tables.read_rows(EXAMPLES / "test_skw_av_bronze.dat")
    omega, s = [r[0] for r in rows], [r[1] for r in rows]
    def statistics_record(seed):
        n = qs.noisy_copy(omega, s, seed=seed)
        return qs.format_free(["!av=", n.av, "standard deviation=", n.sd]) + "\n"

    columns = run_program("marlith", scratch, "--ensemble=4", "--seed=5", "--tau-count=200")
    betas = run_program("marlith", scratch, "--ensemble=6", "--temperature=deconvolved", "--window=-4,4", "--fwhm=2")
    no_minimum = run_program("marlith", scratch, "--ensemble=3", "--temperature=deconvolved", "--window=-2,2")
    assert columns.returncode == betas.returncode == no_minimum.returncode == 0
    for threads in THREADS:
        e = qs.ensemble(omega, s, 4, seed=5, tau_count=200, threads=threads)
        assert statistics_record(5) + qs.format_rows([e.tau, e.ft_mean, e.ft_sd, e.gft_mean, e.gft_sd], 19, 10, 3) == columns.stdout
        e = qs.ensemble(omega, s, 6, temperature="gF", window=(-4.0, 4.0), fwhm=2.0, threads=threads)
        assert e.minima == 6 and len(e.tau) == 0
        assert statistics_record(1) + ensemble_records(e, "gF", (-4.0, 4.0), 2.0) == betas.stdout
        with pytest.warns(RuntimeWarning, match="3 of the 3 realisations have no minimum"):
            e = qs.ensemble(omega, s, 3, temperature="gF", window=(-2.0, 2.0), threads=threads)
        assert e.minima == 0 and e.minimum == ["no-turn"] * 3
        assert statistics_record(1) + ensemble_records(e, "gF", (-2.0, 2.0), 10.0) == no_minimum.stdout


def test_more_poles_than_one_block(scratch):
    """quorvel takes the exact values of 2**20 poles at a time and merges the
    worst pole of its self-check across those chunks; the module, which sums
    in the same blocks and compares all poles at once, prints and warns the
    same across the boundary."""
    shutil.copy(EXAMPLES / "test.dat", scratch)
    count = 2**20 + 600
    exact = run_program("quorvel", scratch, "--exact", f"--poles={count}", threads=8)
    quadrature = run_program("quorvel", scratch, f"--poles={count}", threads=8)
    assert exact.returncode == quadrature.returncode == 0
    rows, omega, chi2 = quorvel_columns(EXAMPLES / "test.dat")
    poles = qs.pole_grid(count)
    column1 = np.full(count, rows[-1][0])
    for threads in (8, 3):
        x = qs.kramers_kronig(omega, chi2, poles, method="exact", threads=threads)
        assert qs.format_rows([column1, poles, x.values], 15, 7) == exact.stdout
        q, told = module_warnings(lambda: qs.kramers_kronig(omega, chi2, poles, threads=threads))
        assert qs.format_rows([column1, poles, q.values], 15, 7) == quadrature.stdout
        assert np.array_equal(q.exact, x.values)
        same_words_as_quorvel(told, quadrature.stderr)


def write_quorvel_table(path, omega, chi2):
    with open(path, "w") as f:
        f.write("".join(f"# header {i}\n" for i in range(13)))
        f.write("".join(f"{i + 1} {w!r} 0 0 {c!r}\n" for i, (w, c) in enumerate(zip(omega, chi2))))


def oscillator(omega):
    return 0.2 * omega / ((1.3 - omega**2) ** 2 + (0.2 * omega) ** 2)


def out_of_order_with_a_nan():
    omega = np.linspace(0.0, 9.0, 181)
    omega[[60, 61]] = omega[[61, 60]]
    chi2 = oscillator(omega)
    chi2[100] = np.nan
    return omega, chi2


def with_an_infinity():
    omega = np.linspace(0.0, 9.0, 181)
    chi2 = oscillator(omega)
    chi2[30] = np.inf
    return omega, chi2


# Tables of our own where quorvel warns, and the poles: None for the grid,
# else a poles file's numbers.
OWN_WARNING_CASES = {
    "another unit": (lambda: (np.linspace(0.0, 1000.0, 201), oscillator(np.linspace(0.0, 10.0, 201))), None),
    "poles beyond W": (lambda: (np.linspace(0.0, 2.0, 81), oscillator(np.linspace(0.0, 2.0, 81))),
                       np.linspace(-7.0, 7.0, 29)),
    "out of order with a NaN": (out_of_order_with_a_nan, None),
    "an infinity": (with_an_infinity, None),
    "above 0": (lambda: (np.linspace(0.5, 9.0, 171), oscillator(np.linspace(0.5, 9.0, 171))), None),
}


@pytest.mark.parametrize("case", OWN_WARNING_CASES)
def test_quorvel_warnings_on_tables_of_our_own(scratch, case):
    make, poles = OWN_WARNING_CASES[case]
    omega, chi2 = make()
    write_quorvel_table(scratch / "test.dat", omega, chi2)
    args = []
    if poles is not None:
        (scratch / "poles.txt").write_text("".join(f"{w!r}\n" for w in poles))
        args = ["--poles-file=poles.txt"]
    run = run_program("quorvel", scratch, *args)
    assert run.returncode == 0, run.stderr
    rows, omega, chi2 = quorvel_columns(scratch / "test.dat")
    for threads in THREADS:
        q, told = module_warnings(lambda: qs.kramers_kronig(omega, chi2, poles, threads=threads))
        text = qs.format_rows([np.full(len(q.values), rows[-1][0]), q.poles, q.values], 15, 7)
        assert many_tables.with_end_point_lines(text, q.end_points, omega[-1], q.poles) == run.stdout
        assert many_tables.fort21_text(q) == (read_bytes(scratch / "fort.21") if (scratch / "fort.21").exists() else "")
        same_words_as_quorvel(told, run.stderr)


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
def test_tolvane_and_marlith_on_a_value_that_is_not_finite(scratch, bad):
    """The rows the programs print, and a warning where they warn."""
    omega = np.round(np.linspace(-6.0, 6.0, 1201), 6)
    s = np.exp(-((omega - 0.4) ** 2))
    s[700] = bad
    (scratch / "own.dat").write_text("".join(f"{w!r} {v!r}\n" for w, v in zip(omega, s)).replace("inf", "Infinity"))
    tolvane = run_program("tolvane", scratch, "--all-rows", "own.dat")
    marlith = run_program("marlith", scratch, "own.dat")
    assert tolvane.returncode == marlith.returncode == 0
    assert "not finite numbers" in tolvane.stderr or "not a finite number" in tolvane.stderr
    for threads in THREADS:
        t, told = module_warnings(lambda: qs.exponential_transform(omega, s, threads=threads))
        assert qs.format_rows([t.tau, t.ft, t.g, t.gft], 19, 10, 3) == tolvane.stdout
        assert len(told) == len(tolvane.stderr.splitlines()) == 1 and "s[700] is" in told[0]
        n, told = module_warnings(lambda: qs.noisy_copy(omega, s))
        m = qs.exponential_transform(n.omega, n.s, window=(-5.0, 5.0), threads=threads)
        head = qs.format_free(["!av=", n.av, "standard deviation=", n.sd]) + "\n"
        assert head + qs.format_rows([m.tau, m.ft, m.g, m.gft], 19, 10, 3) == marlith.stdout
        side = "".join(qs.format_free([w, v, d]) + "\n" for w, v, d in zip(n.omega, n.s, n.deviates))
        assert side == read_bytes(scratch / "fort.42")
        assert len(told) == len(marlith.stderr.splitlines()) == 1 and "s[700] is" in told[0]


TRANSFORM_WARNING_KINDS = [
    ("is lower than", "decrease"),
    ("not a finite number", "non-finite"),
    ("not finite numbers", "non-finite"),
    ("no panel lies in the window", "empty window"),
    ("leaves out", "most weight outside the window"),
    ("the noise model sets", "most values set to 0"),
    ("no minimum", "no minimum"),
]


def transform_warning_kinds(messages):
    return [next((kind for words, kind in TRANSFORM_WARNING_KINDS if words in m), m) for m in messages]


def spectrum_with_a_descent_and_a_nan():
    omega = np.round(np.linspace(-6.0, 6.0, 601), 6)
    omega[[200, 201]] = omega[[201, 200]]
    s = np.exp(-((omega - 0.4) ** 2))
    s[400] = np.nan
    return omega, s


# tolvane and marlith runs where they warn, and the module's calls that
# compute the same: (program, its options, the module's calls on omega, s).
TRANSFORM_WARNING_CASES = {
    "tolvane, a descent and a NaN": ("tolvane", ["--all-rows"], lambda w, s: [qs.exponential_transform(w, s)]),
    "tolvane, a window without a panel": ("tolvane", ["--all-rows", "--window=100,200"],
                                          lambda w, s: [qs.exponential_transform(w, s, window=(100.0, 200.0))]),
    "tolvane --temperature, a window without a panel": (
        "tolvane", ["--all-rows", "--temperature", "--window=100,200"],
        lambda w, s: [qs.temperature(w, s, window=(100.0, 200.0))]),
    "marlith, a descent and a NaN": ("marlith", [], lambda w, s: [n := qs.noisy_copy(w, s),
                                                                 qs.exponential_transform(n.omega, n.s, window=(-5.0, 5.0))]),
    "tolvane, a window that holds a sliver": ("tolvane", ["--all-rows", "--window=1.5,3"],
                                               lambda w, s: [qs.exponential_transform(w, s, window=(1.5, 3.0))]),
    "marlith, a small spectrum": ("marlith", [], lambda w, s: [n := qs.noisy_copy(w, s),
                                                              qs.exponential_transform(n.omega, n.s, window=(-5.0, 5.0))]),
    "marlith --ensemble, a small spectrum": ("marlith", ["--ensemble=2"], lambda w, s: [qs.ensemble(w, s, 2)]),
    "marlith --ensemble, a window without a panel": (
        "marlith", ["--ensemble=2", "--window=100,200"],
        lambda w, s: [qs.ensemble(w, s, 2, window=(100.0, 200.0))]),
}


@pytest.mark.parametrize("case", TRANSFORM_WARNING_CASES)
def test_transform_warnings_are_the_programs(scratch, case):
    program, options, calls = TRANSFORM_WARNING_CASES[case]
    omega, s = spectrum_with_a_descent_and_a_nan()
    if "window" in case:
        s[400] = 0.5
        omega = np.sort(omega)
    if "small" in case:
        s = s * 1e-8
    (scratch / "own.dat").write_text("".join(f"{w!r} {v!r}\n" for w, v in zip(omega, s)))
    run = run_program(program, scratch, *options, "own.dat")
    assert run.returncode == 0, run.stderr
    _, told = module_warnings(lambda: calls(omega, s))
    assert transform_warning_kinds(told) == transform_warning_kinds(run.stderr.splitlines()), (told, run.stderr)


def test_marlith_ensemble_with_a_resolution_a_ratio_and_a_scan(scratch):
    """The module's ensemble with resolution=, ratio= and window_scan= gives
    marlith --ensemble's numbers: the columns with g = 1/F_R, beta per seed of
    F/F_R and of F_1/F_2 (both tables made noisy with one seed), and the
    rows of the scan."""
    subprocess.run(["/usr/bin/python3", str(EXAMPLES / "gen_broadened.py")], cwd=scratch, check=True)
    rows = many_tables.read_rows(scratch / "broadened.dat")
    second = many_tables.read_rows(scratch / "broadened2.dat")
    instrument = many_tables.read_rows(scratch / "resolution.dat", skip_comments=True)
    omega, s = [r[0] for r in rows], [r[1] for r in rows]
    resolution = ([r[0] for r in instrument], [r[1] for r in instrument])
    ratio = ([r[0] for r in second], [r[1] for r in second])
    common = ["--thin=2", "--count-scale=1e8", "--ensemble=3", "--skip-comments", "--window=-30,30", "broadened.dat"]
    keywords = {"thin": 2, "count_scale": 1e8, "threads": 2, "window": (-30.0, 30.0)}

    columns = run_program("marlith", scratch, *common, "--resolution=resolution.dat", "--tau-count=50")
    assert columns.returncode == 0, columns.stderr
    e = qs.ensemble(omega, s, 3, tau_count=50, resolution=resolution, **keywords)
    rows_text = qs.format_rows([e.tau, e.ft_mean, e.ft_sd, e.gft_mean, e.gft_sd], 19, 10, 3)
    assert columns.stdout.endswith(rows_text)

    for args, extra, of in [(["--resolution=resolution.dat", "--temperature=deconvolved"],
                             {"resolution": resolution, "temperature": "gF"}, "F/FR"),
                            (["--ratio=broadened2.dat", "--temperature"], {"ratio": ratio, "temperature": "F"}, "F1/F2")]:
        run = run_program("marlith", scratch, *common, *args, "--window-scan=4,12,3")
        assert run.returncode == 0, run.stderr
        e = qs.ensemble(omega, s, 3, window_scan=(4.0, 12.0, 3), **extra, **keywords)
        lines = run.stdout.splitlines()
        assert lines[1] == qs.format_free(["minimised", of])
        betas = [float(l.split()[3]) for l in lines if l.startswith(" seed ")]
        assert betas == list(e.beta)
        assert all(abs(b - 0.8) < 1e-3 for b in betas)
        scan = qs.format_rows([e.scan_x, e.scan_beta_mean, e.scan_T, e.scan_asymmetry_mean, e.scan_beta_sd,
                               e.scan_beta_se], 19, 10, 3)
        assert run.stdout.endswith(scan)
    with pytest.raises(ValueError, match="NaN in row 2"):
        qs.temperature(omega, s, of="gF", resolution=([0.0, 1.0, 2.0], [1.0, float("nan"), 1.0]))
    with pytest.raises(ValueError):
        qs.temperature(omega, s, of="gF", ratio=ratio)
