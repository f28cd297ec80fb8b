"""The module in the interpreter: bad input raises and loses nothing, inputs
stay as they were, NaN warns, the GIL is released, two threads may call at
once."""
import ast
import pathlib
import pydoc
import re
import resource
import threading
import time
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import quorvel_suite as qs
from quorvel_suite import many_tables
from conftest import EXAMPLES, FIXTURES

OMEGA = np.linspace(0.0, 10.0, 101)
CHI2 = OMEGA / (1.0 + OMEGA**2)
SPECTRUM_W = np.linspace(-9.0, 9.0, 61)
SPECTRUM_S = np.exp(-(SPECTRUM_W**2))

# Every bad input, with the exception it raises and a word of its message.
BAD_CALLS = [
    (lambda: qs.kramers_kronig(OMEGA, CHI2[:-1]), ValueError, "length"),
    (lambda: qs.kramers_kronig(OMEGA.reshape(1, -1), CHI2.reshape(1, -1)), ValueError, "1-D"),
    (lambda: qs.kramers_kronig(5.0, 1.0), ValueError, "1-D"),
    (lambda: qs.kramers_kronig(["a", "b"], [1.0, 2.0]), TypeError, "real numbers"),
    (lambda: qs.kramers_kronig(OMEGA + 0j, CHI2), TypeError, "real numbers"),
    (lambda: qs.kramers_kronig([object(), 1], [1.0, 2.0]), TypeError, "real numbers"),
    (lambda: qs.kramers_kronig([1.0], [1.0]), ValueError, "two"),
    (lambda: qs.kramers_kronig([], []), ValueError, "two"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, threads=0), ValueError, "threads"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, method="fast"), ValueError, "method"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, accuracy=float("nan")), ValueError, "accuracy NaN"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, accuracy=2.0**-27), ValueError, "at least 2^-26"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, accuracy=0.0), ValueError, "at least 2^-26"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, accuracy=-1.0), ValueError, "at least 2^-26"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, accuracy=float("inf")), ValueError, "not a finite number"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, [0.5, float("nan")]), ValueError, "poles[1] is nan"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, [float("-inf")], method="exact"), ValueError, "finite"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, "columns"), ValueError, "'rows'"),
    (lambda: qs.row_poles([[1.0]]), ValueError, "1-D"),
    (lambda: qs.kramers_kronig(OMEGA[::-1], CHI2, method="exact"), ValueError, "decrease"),
    (lambda: qs.kramers_kronig(-OMEGA[::-1], CHI2, method="exact"), ValueError, "not above 0"),
    (lambda: qs.kramers_kronig([1.0, 1.0, 2.0], [1.0, 2.0, 3.0], method="exact"), ValueError, "rows 1 and 2"),
    (lambda: qs.kramers_kronig(OMEGA, CHI2, [[0.5]]), ValueError, "1-D"),
    (lambda: qs.check([1.0], [1.0, 2.0], [1.0]), ValueError, "length"),
    (lambda: qs.check([1.0], [1.0], [1.0], factor=-1.0), ValueError, "positive finite"),
    (lambda: qs.check([1.0], [1.0], [1.0], factor=float("nan")), ValueError, "positive finite"),
    (lambda: qs.pole_grid(0), ValueError, "count"),
    (lambda: qs.pole_grid(10, float("inf")), ValueError, "finite"),
    (lambda: qs.pole_grid(6, -1e308, 1e308), ValueError, "overflows"),
    (lambda: qs.pole_grid(3, 1.0, 1.0), ValueError, "empty"),
    (lambda: qs.pole_grid(2, 1.0, 1.0000000000000002), ValueError, "distinct"),
    (lambda: qs.tau_grid(count=0), ValueError, "count"),
    (lambda: qs.tau_grid(step=1e306, count=1000), ValueError, "overflows"),
    (lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S, tau_step=float("inf")), ValueError, "tau_step"),
    (lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S[1:]), ValueError, "length"),
    (lambda: qs.exponential_transform([1.0], [1.0]), ValueError, "panel"),
    (lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S, window=(2.0, 1.0)), ValueError, "window"),
    (lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S, window=(float("nan"), 1.0)), ValueError, "window"),
    (lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S, fwhm=-1.0), ValueError, "width"),
    (lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S, tau=[0.1], tau_count=3), ValueError, "not both"),
    (lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S, tau_step=0.0), ValueError, "tau_step"),
    (lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S, tau_count=0), ValueError, "count"),
    (lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S, window=5), TypeError, ""),
    (lambda: qs.noisy_copy(SPECTRUM_W, SPECTRUM_S[1:]), ValueError, "length"),
    (lambda: qs.noisy_copy(SPECTRUM_W, SPECTRUM_S, thin=0), ValueError, "thin"),
    (lambda: qs.noisy_copy(SPECTRUM_W, SPECTRUM_S, thin=62), ValueError, "group"),
    (lambda: qs.noisy_copy(SPECTRUM_W, SPECTRUM_S, seed=0), ValueError, "seed"),
    (lambda: qs.noisy_copy(SPECTRUM_W, SPECTRUM_S, seed=2**31 - 1), ValueError, "seed"),
    (lambda: qs.noisy_copy(SPECTRUM_W, SPECTRUM_S, seed=2**40), TypeError, ""),
    (lambda: qs.noisy_copy(SPECTRUM_W, SPECTRUM_S, count_scale=0.0), ValueError, "count scale"),
    (lambda: qs.noisy_copy(SPECTRUM_W, SPECTRUM_S, count_scale=float("inf")), ValueError, "count scale"),
    (lambda: qs.temperature(SPECTRUM_W, SPECTRUM_S[1:]), ValueError, "length"),
    (lambda: qs.temperature(SPECTRUM_W, SPECTRUM_S, of="G"), ValueError, "'F' or 'gF'"),
    (lambda: qs.temperature(SPECTRUM_W, SPECTRUM_S, window=(1.0, 0.0)), ValueError, "window"),
    (lambda: qs.temperature([1.0], [1.0]), ValueError, "panel"),
    # As marlith --ensemble=1 and --ensemble=0, in the program's words.
    (lambda: qs.ensemble(SPECTRUM_W, SPECTRUM_S, 1), ValueError, "realisations: 1 is not a count of 2 or more"),
    (lambda: qs.ensemble(SPECTRUM_W, SPECTRUM_S, 0), ValueError, "realisations: 0 is not a count of 2 or more"),
    (lambda: qs.ensemble(SPECTRUM_W, SPECTRUM_S, 1, temperature="F"), ValueError, "not a count of 2 or more"),
    (lambda: qs.ensemble(SPECTRUM_W, SPECTRUM_S, 3, seed=2**31 - 3), ValueError, "go beyond"),
    (lambda: qs.ensemble(SPECTRUM_W, SPECTRUM_S, 3, temperature="T"), ValueError, "'F' or 'gF'"),
    (lambda: qs.ensemble(SPECTRUM_W, SPECTRUM_S, 3, tau_count=0), ValueError, "count"),
    (lambda: qs.ensemble(SPECTRUM_W, SPECTRUM_S, 3, thin=0), ValueError, "thin"),
    (lambda: qs.ensemble(SPECTRUM_W, SPECTRUM_S, 3, count_scale=-1.0), ValueError, "count scale"),
    (lambda: qs.format_es(1.0, 0, 7), ValueError, "width"),
    (lambda: qs.format_rows([[1.0], [1.0, 2.0]], 15, 7), ValueError, "length"),
    (lambda: qs.format_rows([], 15, 7), ValueError, "column"),
    (lambda: qs.format_free([object()]), TypeError, "object"),
]


def address_space_limited_to(extra_bytes):
    """Limits this process's address space to what it maps now and extra_bytes
    more; returns the limits to restore."""
    limits = resource.getrlimit(resource.RLIMIT_AS)
    with open("/proc/self/statm") as statm:
        mapped = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (mapped + extra_bytes, limits[1]))
    return limits


# Calls that need more memory than a limited address space gives: the
# kernel's own allocation (a grid of 2**31 - 1 values, 17 GB), a copy of an
# input (a view of one value as 2**30 poles).
TOO_BIG = [
    lambda: qs.pole_grid(2**31 - 1),
    lambda: qs.tau_grid(count=2**31 - 1),
    lambda: qs.kramers_kronig(OMEGA, CHI2, np.broadcast_to(0.5, (2**30,)), threads=1),
    lambda: qs.exponential_transform(SPECTRUM_W, SPECTRUM_S, tau=np.broadcast_to(0.5, (2**30,)), threads=1),
]


def test_every_bad_input_raises_and_the_interpreter_lives_on():
    for call, error, word in BAD_CALLS:
        with pytest.raises(error) as caught:
            call()
        assert word in str(caught.value), str(caught.value)
    limits = address_space_limited_to(256 << 20)
    try:
        # The limit holds (else the calls below would take the memory).
        with pytest.raises(MemoryError):
            bytearray(1 << 30)
        for call in TOO_BIG:
            with pytest.raises(MemoryError):
                call()
    finally:
        resource.setrlimit(resource.RLIMIT_AS, limits)
    # The self-check without the memory for its exact values: the quadrature's
    # values all the same, no check, and a warning that says so.
    rows = many_tables.read_rows(EXAMPLES / "test.dat", 13)
    omega, chi2, poles = [r[1] for r in rows], [r[4] for r in rows], qs.pole_grid(2**17)
    unchecked = qs.kramers_kronig(omega, chi2, poles, threads=1, check=False)
    limits = address_space_limited_to(8 << 20)
    try:
        with pytest.warns(RuntimeWarning, match="memory for the exact values") as told:
            q = qs.kramers_kronig(omega, chi2, poles, threads=1)
    finally:
        resource.setrlimit(resource.RLIMIT_AS, limits)
    assert len(told) == 1 and q.check is None and q.exact is None and "memory" in q.check_skipped
    assert np.array_equal(q.values, unchecked.values)
    # Then a good call, in the same interpreter.
    rows = many_tables.read_rows(EXAMPLES / "test.dat", 13)
    q = qs.kramers_kronig([r[1] for r in rows], [r[4] for r in rows], qs.pole_grid(60))
    assert len(q.values) == 60 and np.all(np.isfinite(q.values))


def test_inputs_are_never_modified_and_outputs_are_new():
    # Non-contiguous, integer and float32 inputs are taken as well.
    omega = np.linspace(0.0, 10.0, 202)[::2]
    chi2 = CHI2.astype(np.float32)
    poles = np.arange(-5, 5)
    kept = [a.copy() for a in (omega, chi2, poles)]
    q = qs.kramers_kronig(omega, chi2, poles)
    x = qs.kramers_kronig(omega, chi2, poles, method="exact")
    for a, b in zip((omega, chi2, poles), kept):
        assert np.array_equal(a, b) and a.dtype == b.dtype
    assert not np.shares_memory(q.values, x.values) and q.values.flags.owndata
    ws, ss = SPECTRUM_W.copy(), SPECTRUM_S.copy()
    n = qs.noisy_copy(SPECTRUM_W, SPECTRUM_S, thin=2)
    t = qs.exponential_transform(SPECTRUM_W, SPECTRUM_S)
    assert np.array_equal(ws, SPECTRUM_W) and np.array_equal(ss, SPECTRUM_S)
    assert not np.shares_memory(n.omega, SPECTRUM_W) and not np.shares_memory(t.tau, SPECTRUM_W)


NAN_AT_5 = np.where(OMEGA == 5.0, np.nan, CHI2)
INF_AT_5 = np.where(OMEGA == 5.0, np.inf, CHI2)
S_NAN_AT_0 = np.where(SPECTRUM_W == 0.0, np.nan, SPECTRUM_S)
S_INF_AT_0 = np.where(SPECTRUM_W == 0.0, -np.inf, SPECTRUM_S)


@pytest.mark.parametrize(
    "call,first",
    [
        (lambda: qs.kramers_kronig(OMEGA, NAN_AT_5, qs.pole_grid(30)), "chi2[50] is nan; 1 row holds"),
        (lambda: qs.kramers_kronig(OMEGA, INF_AT_5, qs.pole_grid(30)), "chi2[50] is inf; 1 row holds"),
        (lambda: qs.kramers_kronig(np.where(OMEGA == 5.0, np.nan, OMEGA), CHI2, qs.pole_grid(30)), "omega[50] is nan"),
        (lambda: qs.kramers_kronig(OMEGA, NAN_AT_5, qs.pole_grid(30), method="exact"), "chi2[50] is nan"),
        (lambda: qs.exponential_transform(SPECTRUM_W, S_NAN_AT_0), "s[30] is nan, the one value"),
        (lambda: qs.exponential_transform(SPECTRUM_W, S_INF_AT_0), "s[30] is -inf, the one value"),
        (lambda: qs.noisy_copy(SPECTRUM_W, S_NAN_AT_0, thin=1), "s[30] is nan"),
        (lambda: qs.temperature(SPECTRUM_W, S_INF_AT_0), "s[30] is -inf"),
        (lambda: qs.ensemble(SPECTRUM_W, S_NAN_AT_0, 2, thin=1, tau_count=5), "s[30] is nan"),
    ],
)
def test_nan_and_infinity_warn_and_compute_through(call, first):
    with pytest.warns(RuntimeWarning, match="NaN or an infinity") as told:
        call()
    assert str(told[0].message).startswith(first), str(told[0].message)
    # The warning names the caller's line (here, the call's lambda above).
    assert told[0].filename == __file__
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            call()


def test_the_self_check_says_when_it_is_not_made():
    cases = [
        ({}, ""),
        ({"check": False}, "check=False"),
        ({"chi2": NAN_AT_5}, "NaN or an infinity"),
        ({"omega": OMEGA[np.r_[:50, 51, 50, 52:len(OMEGA)]]}, "no exact interpolant"),
    ]
    for change, why in cases:
        call = {"omega": OMEGA, "chi2": CHI2, "poles": qs.pole_grid(40)} | change
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            q = qs.kramers_kronig(**call)
        assert why in q.check_skipped and (q.check_skipped == "") == (why == "")
        assert (q.check is None) == (q.exact is None) == (why != "")
        if q.check is not None:
            assert q.check.poles == 40 and len(q.exact) == 40


def test_a_stop_keeps_the_rows_before_it():
    # Rows 1 and 2 at one frequency above 0: the line down to 0 is undefined,
    # and a pole whose quadrature reaches below that frequency stops the run.
    rows = many_tables.read_rows(FIXTURES / "stop.dat", 13)
    omega, chi2 = [r[1] for r in rows], [r[4] for r in rows]
    with pytest.warns(RuntimeWarning, match="stopped at pole"):
        q = qs.kramers_kronig(omega, chi2, threads=3)
    assert q.stopped and q.stop_kind == "polint_stop" and q.stop_pole == len(q.values) > 0


def test_the_gil_is_released_while_the_kernels_run():
    rows = many_tables.read_rows(EXAMPLES / "test.dat", 13)
    omega, chi2 = [r[1] for r in rows], [r[4] for r in rows]
    ticks = []
    running = threading.Event()
    done = threading.Event()

    def tick():
        running.set()
        while not done.is_set():
            ticks.append(time.monotonic())

    ticker = threading.Thread(target=tick)
    ticker.start()
    running.wait()
    start = time.monotonic()
    qs.kramers_kronig(omega, chi2, qs.pole_grid(24000), threads=1)
    end = time.monotonic()
    done.set()
    ticker.join()
    # A quarter of the call at least: the ticker ran while the kernel did.
    inside = [t for t in ticks if start < t < end]
    assert inside and inside[-1] - inside[0] > 0.25 * (end - start)


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_two_threads_call_at_once():
    rows = many_tables.read_rows(EXAMPLES / "test.dat", 13)
    omega, chi2 = [r[1] for r in rows], [r[4] for r in rows]
    alone = qs.kramers_kronig(omega, chi2, threads=1)
    at_rows = qs.kramers_kronig(omega, chi2, "rows", threads=1)
    spectrum = many_tables.read_rows(EXAMPLES / "test_skw.dat")
    f_alone = qs.exponential_transform([r[0] for r in spectrum], [r[1] for r in spectrum], threads=1).ft
    with ThreadPoolExecutor(max_workers=4) as pool:
        kk = [pool.submit(qs.kramers_kronig, omega, chi2, threads=t) for t in (1, 2, 3, 4)]
        rows_kk = [pool.submit(qs.kramers_kronig, omega, chi2, "rows", threads=t) for t in (2, 5)]
        ft = [pool.submit(lambda t=t: qs.exponential_transform([r[0] for r in spectrum], [r[1] for r in spectrum],
                                                               threads=t).ft) for t in (1, 3)]
        for f, one in [(f, alone) for f in kk] + [(f, at_rows) for f in rows_kk]:
            r = f.result()
            assert np.array_equal(r.values, one.values) and np.array_equal(r.exact, one.exact)
            assert r.check.text == one.check.text and list(r.end_points) == list(one.end_points)
        ensembles = [pool.submit(lambda t=t: qs.ensemble([r[0] for r in spectrum], [r[1] for r in spectrum], 3,
                                                         tau_count=50, threads=t).ft_mean) for t in (1, 2)]
        for f in ft:
            assert np.array_equal(f.result(), f_alone)
        assert np.array_equal(ensembles[0].result(), ensembles[1].result())


def signature_names(function):
    """The parameter names of the signature that help() shows, '*' where the
    keyword-only ones begin."""
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1 : line.rindex(") ->")]
    names, depth, part = [], 0, ""
    for c in inside + ",":
        if c == "," and depth == 0:
            names.append(part.split(":")[0].split("=")[0].strip())
            part = ""
            continue
        depth += (c in "([") - (c in ")]")
        part += c
    return [n for n in names if n]


def test_help_shows_the_docstrings_and_the_stubs_match_the_module():
    text = pydoc.render_doc(qs, renderer=pydoc.plaintext)
    for name in ("kramers_kronig", "check", "exponential_transform", "noisy_copy", "pole_grid", "row_poles",
                 "format_rows"):
        assert re.search(rf"{name}\(\w+: ", text), name
    assert "NaN or an infinity" in text and "2**-26" in text and "'rows'" in text
    assert "stop_pole" in text and "fort.42" in text

    # Every result says what it is in a line.
    q = qs.kramers_kronig(OMEGA, CHI2, qs.pole_grid(20))
    results = [q, qs.kramers_kronig(OMEGA, CHI2, qs.pole_grid(20), method="exact"),
               qs.check(q.poles, q.values, q.values), qs.exponential_transform(SPECTRUM_W, SPECTRUM_S),
               qs.noisy_copy(SPECTRUM_W, SPECTRUM_S, thin=2), qs.temperature(SPECTRUM_W, SPECTRUM_S),
               qs.ensemble(SPECTRUM_W, SPECTRUM_S, 2, thin=2, tau_count=5)]
    for r in results:
        assert re.fullmatch(rf"<{type(r).__name__}: [^\n]+>", repr(r)), repr(r)

    stub = ast.parse((pathlib.Path(qs.__file__).parent / "_quorvel_suite.pyi").read_text())
    functions, classes = {}, {}
    for node in stub.body:
        if isinstance(node, ast.FunctionDef):
            a = node.args
            names = [x.arg for x in a.args] + (["*"] if a.kwonlyargs else []) + [x.arg for x in a.kwonlyargs]
            functions.setdefault(node.name, []).append(names)
        elif isinstance(node, ast.ClassDef):
            classes[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
    module = qs._quorvel_suite
    public = {n for n in dir(module) if not n.startswith("_")}
    assert public == set(functions) | set(classes) == set(qs.__all__)
    for name, overloads in functions.items():
        for names in overloads:
            assert names == signature_names(getattr(module, name)), name
    for name, members in classes.items():
        cls = getattr(module, name)
        assert members == {n for n in dir(cls) if isinstance(getattr(cls, n), property)}, name
