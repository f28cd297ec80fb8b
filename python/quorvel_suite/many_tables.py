"""Many tables at once: each table of a directory transformed, its result
written beside it, serially or on a Dask cluster (python3-dask,
python3-distributed), e.g. by this script, run as python3 SCRIPT in the
directory that holds spectra/:

    from dask.distributed import Client, LocalCluster

    from quorvel_suite import many_tables


    def main():
        with LocalCluster(n_workers=4, threads_per_worker=1, dashboard_address=None) as cluster, Client(cluster) as client:
            for path in many_tables.map_tables("spectra", "tolvane", client=client):
                print(path)


    # Each worker process starts by importing this script: the guard keeps it
    # from starting a cluster of its own there (without it the run never ends).
    if __name__ == "__main__":
        main()

Each table T.dat gets T.quorvel.out, T.tolvane.out or T.marlith.out beside
it, and the side file as T.fort.21 (quorvel, where it writes one) or T.fort.42
(marlith): the bytes the program writes for that table with its default
settings (tolvane with --all-rows), or with the options of transform_table
(--resolution, --temperature, --ratio, --window-scan). The warnings the
program would print on standard error go to T.quorvel.err, T.tolvane.err or T.marlith.err, one
"<program>: warning: " line each, instead of being raised (on a Dask worker
they would be lost): quorvel's accuracy-record and self-check warnings are
the program's bytes; the others, which the program words with the table's
file name and records, are in the module's words. A table without warnings
gets no .err, and an earlier run's is removed. A table that a program would
refuse raises, and so does a quorvel table whose interpolation stops. Tables
are plain numbers separated by blanks, tabs or commas, one row a line;
quorvel's tables start with its 13 header records.
"""
from __future__ import annotations

import os
import pathlib
import threading
import warnings
from typing import Iterable, List, Optional, Sequence

from . import _quorvel_suite as core

TRANSFORMS = ("quorvel", "tolvane", "marlith")
# The warnings are caught process-wide, so one table is transformed at a time.
_CATCHING = threading.Lock()


def with_end_point_lines(rows_text: str, end_points, top: float, poles) -> str:
    """quorvel's rows with its line before each pole on an end of [-top, top]."""
    lines = rows_text.splitlines(keepends=True)
    for i in sorted((int(i) for i in end_points), reverse=True):
        lines.insert(i, core.format_free([core._end_point_record, -top, top, poles[i]]) + "\n")
    return "".join(lines)


def read_rows(path, header: int = 0, skip_comments: bool = False) -> List[List[float]]:
    """The rows of numbers of a table after its first `header` non-blank
    records (with skip_comments, records that begin with # are passed over
    as blank ones are, as --skip-comments does)."""
    rows = []
    skipped = 0
    with open(path, encoding="utf-8") as table:
        for line in table:
            fields = line.replace(",", " ").split()
            if not fields or (skip_comments and fields[0].startswith("#")):
                continue
            if skipped < header:
                skipped += 1
                continue
            rows.append([float(f.replace("d", "e").replace("D", "e")) for f in fields])
    return rows


def fort21_text(q) -> str:
    """quorvel's fort.21 for a Quadrature: one record for each accuracy record."""
    return "".join(
        core.format_free([core._accuracy_record, lo, centre, q.poles[p]]) + "\n"
        for p, lo, centre in zip(q.accuracy_poles, q.accuracy_lo, q.accuracy_centre)
    )


def quorvel_texts(rows: Sequence[Sequence[float]], threads: Optional[int] = 1, anchors=None, tail=None):
    """quorvel's standard output and fort.21 ('' when quorvel writes none) for
    the rows of its table (column 2 the frequency, column 5 chi''); a stop of
    the interpolation raises RuntimeError, as quorvel's run fails. anchors
    and tail are quorvel's --anchor and --tail (see kramers_kronig)."""
    out, side, _ = _quorvel_run(rows, threads, anchors, tail)
    return out, side


def _quorvel_run(rows, threads, anchors, tail):
    """quorvel_texts, and the module's warnings after the rows in quorvel's
    words, as a dict from the module's text."""
    omega = [r[1] for r in rows]
    chi2 = [r[4] for r in rows]
    poles = core.pole_grid()
    q = core.kramers_kronig(omega, chi2, poles, threads=threads, anchors=anchors, tail=tail)
    if q.stopped:
        raise RuntimeError(q.stop_message)
    column1 = [rows[-1][0]] * len(q.values)
    out = with_end_point_lines(core.format_rows([column1, poles, q.values], 15, 7), q.end_points, omega[-1], poles)
    return out, fort21_text(q), dict(q._program_words)


def temperature_text(t, window_scan=None, noisy=False) -> str:
    """The temperature report of tolvane and marlith --temperature for a
    Temperature (with the ratio's records where it read a ratio, marlith's
    noise_asymmetry when `noisy`, and the rows of the window scan where it
    made one)."""
    records = [
        ["minimised", t.minimised],
        ["window", *t.window],
        ["fwhm", t.fwhm],
        ["minimum", t.minimum],
        ["tau_min", t.tau_min],
        ["beta", t.beta],
        ["T", t.T],
        ["value_min", t.value_min],
        ["asymmetry", t.asymmetry],
        ["symmetry", t.symmetry],
        ["table_beyond_window", "yes" if t.table_beyond_window else "no"],
        ["table_beta", t.table_beta],
        ["table_asymmetry", t.table_asymmetry],
        ["bracket", *t.bracket],
        ["area", t.area],
        ["first_moment", t.first_moment],
    ]
    if t.minimised == "F1/F2":
        records += [
            ["stationary", t.stationary if t.stationary is not None else float("nan")],
            ["contrast", t.contrast],
            ["area2", t.area2],
            ["first_moment2", t.first_moment2],
        ]
    if noisy:
        records.append(["noise_asymmetry", t.noise_asymmetry])
    if window_scan is not None:
        records.append(["scan", float(window_scan[0]), float(window_scan[1]), float(window_scan[2])])
    text = "".join(core.format_free(r) + "\n" for r in records)
    if window_scan is not None:
        text += core.format_rows([t.scan_x, t.scan_beta, t.scan_T, t.scan_asymmetry], 19, 10, 3)
    return text


# marlith's --count-scale, as its noise model takes it (a binary32 number).
_COUNT_SCALE = 1.0e6


def _reading(omega, s, window, threads, temperature, resolution, ratio, window_scan, count_scale=None):
    """The temperature of the rows as --temperature[=deconvolved] with the
    options reads it (weighed against the counting noise of count_scale, as
    marlith's is)."""
    of = "gF" if temperature == "deconvolved" else "F"
    t = core.temperature(omega, s, window=window, of=of, threads=threads, resolution=resolution, ratio=ratio,
                         window_scan=window_scan, count_scale=count_scale)
    return temperature_text(t, window_scan, noisy=count_scale is not None)


def tolvane_text(rows: Sequence[Sequence[float]], threads: Optional[int] = 1, *, resolution=None,
                 temperature: Optional[str] = None, ratio: Optional[Sequence[Sequence[float]]] = None,
                 window_scan=None) -> str:
    """tolvane --all-rows's standard output for the rows of its table (ω, S):
    the rows (g of the resolution rows (ω, R) where one is given), or with
    temperature ('' for --temperature, 'deconvolved') the report, of the
    ratio to the rows `ratio` of FILE2 (--ratio) and with the window scan
    (x1, x2, n) of --window-scan."""
    omega, s = [r[0] for r in rows], [r[1] for r in rows]
    r = None if resolution is None else ([x[0] for x in resolution], [x[1] for x in resolution])
    if temperature is not None:
        second = None if ratio is None else ([x[0] for x in ratio], [x[1] for x in ratio])
        return _reading(omega, s, (-8.0, 8.0), threads, temperature, r, second, window_scan)
    t = core.exponential_transform(omega, s, threads=threads, resolution=r)
    return core.format_rows([t.tau, t.ft, t.g, t.gft], 19, 10, 3)


def marlith_texts(rows: Sequence[Sequence[float]], threads: Optional[int] = 1, *, resolution=None,
                  temperature: Optional[str] = None, ratio: Optional[Sequence[Sequence[float]]] = None,
                  window_scan=None):
    """marlith's standard output and fort.42 for the rows of its table (ω, S),
    with the options as for tolvane_text (FILE2 of a ratio thinned and made
    noisy with the same seed)."""
    n = core.noisy_copy([r[0] for r in rows], [r[1] for r in rows])
    side = "".join(core.format_free([w, s, d]) + "\n" for w, s, d in zip(n.omega, n.s, n.deviates))
    out = core.format_free(["!av=", n.av, "standard deviation=", n.sd]) + "\n"
    r = None if resolution is None else ([x[0] for x in resolution], [x[1] for x in resolution])
    if temperature is not None:
        second = None
        if ratio is not None:
            n2 = core.noisy_copy([x[0] for x in ratio], [x[1] for x in ratio])
            second = (n2.omega, n2.s)
        reading = _reading(n.omega, n.s, (-5.0, 5.0), threads, temperature, r, second, window_scan, _COUNT_SCALE)
        return out + reading, side
    t = core.exponential_transform(n.omega, n.s, window=(-5.0, 5.0), threads=threads, resolution=r)
    return out + core.format_rows([t.tau, t.ft, t.g, t.gft], 19, 10, 3), side


def error_text(transform: str, messages: Iterable[str], program_words: Optional[dict] = None) -> str:
    """The program's standard error for the module's warnings: a line each,
    in the program's own words where program_words (the module's text to the
    program's) holds them."""
    words = program_words or {}
    return "".join(f"{transform}: warning: {words.get(text, text)}\n" for text in messages)


def _outputs(path: pathlib.Path, stem: pathlib.Path, transform: str, threads: Optional[int], options: dict):
    """The texts to write, by path, and the program's words of the warnings."""
    if transform == "quorvel":
        out, side, words = _quorvel_run(read_rows(path, 13), threads, options.get("anchors"), options.get("tail"))
        outputs = {f"{stem}.quorvel.out": out}
        if side:
            outputs[f"{stem}.fort.21"] = side
        return outputs, words
    chosen = dict(options)
    if chosen.get("resolution") is not None:
        chosen["resolution"] = read_rows(chosen["resolution"], skip_comments=True)
    if chosen.get("ratio") is not None:
        chosen["ratio"] = read_rows(chosen["ratio"])
    if transform == "tolvane":
        return {f"{stem}.tolvane.out": tolvane_text(read_rows(path), threads, **chosen)}, {}
    out, side = marlith_texts(read_rows(path), threads, **chosen)
    return {f"{stem}.marlith.out": out, f"{stem}.fort.42": side}, {}


_OPTIONS = {
    "quorvel": ("anchors", "tail"),
    "tolvane": ("resolution", "temperature", "ratio", "window_scan"),
    "marlith": ("resolution", "temperature", "ratio", "window_scan"),
}


def transform_table(path, transform: str, threads: Optional[int] = 1, **options) -> List[str]:
    """Transforms one table and writes the result beside it, and its warnings
    as T.<transform>.err (removed when there are none); returns the paths
    written. Calls from several threads of a process run one at a time.
    The programs' options are keywords: quorvel takes anchors and tail (its
    --anchor and --tail, see kramers_kronig); tolvane and marlith take
    resolution (the path of --resolution's table, comment lines skipped),
    temperature ('' for --temperature, 'deconvolved'), ratio (the path of
    FILE2 of --ratio) and window_scan ((x1, x2, n) of --window-scan)."""
    if transform not in TRANSFORMS:
        raise ValueError(f"transform must be one of {TRANSFORMS}, not {transform!r}")
    unknown = sorted(set(options) - set(_OPTIONS[transform]))
    if unknown:
        raise ValueError(f"unknown options {unknown} of {transform}; its options are {_OPTIONS[transform]}")
    options = {k: v for k, v in options.items() if v is not None}
    path = pathlib.Path(path)
    stem = path.with_suffix("")
    with _CATCHING, warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        outputs, words = _outputs(path, stem, transform, threads, options)
    # The module's warnings come from the lines here that call it; others
    # (of other threads of the process) are raised again.
    ours = []
    for w in caught:
        if issubclass(w.category, RuntimeWarning) and w.filename == __file__:
            ours.append(w)
        else:
            warnings.warn_explicit(w.message, w.category, w.filename, w.lineno, source=w.source)
    err = f"{stem}.{transform}.err"
    if ours:
        outputs[err] = error_text(transform, (str(w.message) for w in ours), words)
    elif os.path.lexists(err):
        os.remove(err)
    for name, text in outputs.items():
        with open(name, "w", encoding="utf-8", newline="") as f:
            f.write(text)
    return list(outputs)


def tables(directory, pattern: str = "*.dat") -> List[pathlib.Path]:
    """The tables of a directory, in name order."""
    return sorted(pathlib.Path(directory).glob(pattern))


def map_tables(directory, transform: str, pattern: str = "*.dat", client=None, threads: Optional[int] = 1,
               progress=None, **options) -> List[str]:
    """Transforms every table of `directory` matching `pattern`, each result
    beside its table: on the workers of a dask.distributed `client`, or here,
    one after another, without one; each table's warnings in T.<transform>.err.
    The options are transform_table's, the same for every table. progress
    (None, or a callable such as quorvel_suite.progress.tqdm_bar()) is called
    as progress(done, total) with the tables done: 0 at the start, then once a
    table after another, in table order (with a client, as their results come
    back). Returns the paths written, in table order."""
    paths: List[pathlib.Path] = tables(directory, pattern)
    if progress is not None:
        progress(0, len(paths))
    if client is None:
        written = []
        for p in paths:
            written.append(transform_table(p, transform, threads, **options))
            if progress is not None:
                progress(len(written), len(paths))
    else:
        futures = client.map(transform_table, [str(p) for p in paths], transform=transform, threads=threads, pure=False,
                             **options)
        if progress is None:
            written = client.gather(futures)
        else:
            written = []
            for future in futures:
                written.append(future.result())
                progress(len(written), len(paths))
    return [name for names in written for name in names]
