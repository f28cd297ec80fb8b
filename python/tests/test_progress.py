"""The progress callback of the long calls: called on the calling thread with
(done, total), done never going back and ending at total, the numbers the
same as without it; an exception it raises, or the call's own, reaches the
caller; map_tables reports each table; tqdm_bar needs tqdm."""
import shutil
import threading

import numpy as np
import pytest

import quorvel_suite as qs
from quorvel_suite import many_tables
from quorvel_suite import progress as qs_progress
from conftest import EXAMPLES


def responses():
    rows = many_tables.read_rows(EXAMPLES / "test.dat", header=13)
    return [r[1] for r in rows], [r[4] for r in rows]


def spectrum(name):
    rows = many_tables.read_rows(EXAMPLES / name)
    return [r[0] for r in rows], [r[1] for r in rows]


# Each long call, long enough (a second or so on one thread) for calls on the way.
CALLS = {
    "kramers_kronig": (lambda **k: qs.kramers_kronig(*responses(), accuracy=1e-7, threads=1, **k), 6000),
    "exact": (lambda **k: qs.kramers_kronig(*responses(), "rows", method="exact", threads=1, **k), None),
    "exponential_transform": (
        lambda **k: qs.exponential_transform(*spectrum("test_skw.dat"), tau_count=6000, threads=1, **k),
        6000,
    ),
    "ensemble": (lambda **k: qs.ensemble(*spectrum("test_skw_av_bronze.dat"), 600, threads=1, **k), 600),
}


def same(a, b):
    for name in ("values", "ft", "gft", "ft_mean", "ft_sd", "gft_mean", "gft_sd"):
        if hasattr(a, name):
            assert np.array_equal(getattr(a, name), getattr(b, name), equal_nan=True), name


@pytest.mark.parametrize("name", CALLS)
def test_called_on_the_calling_thread_up_to_the_total(name):
    call, total = CALLS[name]
    seen = []
    caller = threading.get_ident()

    def progress(done, of):
        seen.append((done, of, threading.get_ident()))

    with_progress = call(progress=progress)
    same(with_progress, call())
    assert seen, "never called"
    assert all(t == caller for _, _, t in seen)
    totals = {of for _, of, _ in seen}
    assert len(totals) == 1
    (of,) = totals
    if total is not None:
        assert of == total
    dones = [d for d, _, _ in seen]
    assert dones == sorted(dones) and dones[-1] == of and dones[0] >= 0


def test_an_exception_of_the_callback_is_raised_after_the_call():
    call, _ = CALLS["exponential_transform"]

    def progress(done, total):
        raise KeyError("from the callback")

    with pytest.raises(KeyError, match="from the callback"):
        call(progress=progress)


def test_the_calls_own_errors_are_raised_as_without_it():
    omega, s = spectrum("test_skw_av_bronze.dat")
    with pytest.raises(ValueError, match="realisations"):
        qs.ensemble(omega, s, 1, progress=lambda d, t: None)
    with pytest.raises(ValueError):
        qs.kramers_kronig([0.0, 1.0], [0.0], progress=lambda d, t: None)
    with pytest.raises(TypeError, match="progress must be None or a callable"):
        qs.exponential_transform(omega, s, progress=True)


def test_map_tables_reports_each_table(tmp_path):
    for k in range(3):
        shutil.copy(EXAMPLES / "test_skw.dat", tmp_path / f"t{k}.dat")
    seen = []
    many_tables.map_tables(tmp_path, "tolvane", progress=lambda d, t: seen.append((d, t)))
    assert seen == [(0, 3), (1, 3), (2, 3), (3, 3)]


def test_tqdm_bar_needs_tqdm():
    try:
        import tqdm  # noqa: F401
    except ImportError:
        with pytest.raises(ImportError, match="tqdm"):
            qs_progress.tqdm_bar()
    else:
        pytest.skip("tqdm is installed: the bar is not tested here")
