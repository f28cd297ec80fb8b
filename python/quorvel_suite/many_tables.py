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
settings (tolvane with --all-rows), or with the program's options given as
keywords named like them (header_records=0, columns=(1, 2), method="exact",
window=(-40, 40), ...; see transform_table), which the program's own option
table checks before any table is read (ValueError in the program's words).
The warnings the
program would print on standard error go to T.quorvel.err, T.tolvane.err or T.marlith.err, one
"<program>: warning: " line each, instead of being raised (on a Dask worker
they would be lost): quorvel's accuracy-record and self-check warnings are
the program's bytes; the others, which the program words with the table's
file name and records, are in the module's words. A table without warnings
gets no .err, and an earlier run's is removed. A table that a program would
refuse raises, and so does a quorvel table whose interpolation stops. Tables
are plain numbers separated by blanks, tabs or commas, one row a line;
quorvel's tables start with its 13 header records (header_records=).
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


def quorvel_texts(rows: Sequence[Sequence[float]], threads: Optional[int] = 1, anchors=None, tail=None, *,
                  columns=(2, 5), poles=None, method: str = "quadrature", accuracy: Optional[float] = None):
    """quorvel's standard output and fort.21 ('' when quorvel writes none) for
    the rows of its table (columns: those of the frequency and of chi'', from
    1, --columns); a stop of the interpolation raises RuntimeError, as
    quorvel's run fails. poles: None for quorvel's grid, a list, or 'rows'
    (--poles-at-rows); method 'exact' is --exact; accuracy, anchors and tail
    are quorvel's --accuracy, --anchor and --tail (see kramers_kronig)."""
    out, side, _ = _quorvel_run(rows, threads, anchors, tail, columns, poles, method, accuracy)
    return out, side


def _quorvel_run(rows, threads, anchors, tail, columns, poles, method, accuracy):
    """quorvel_texts, and the module's warnings after the rows in quorvel's
    words, as a dict from the module's text."""
    need = max(columns)
    for i, r in enumerate(rows):
        if len(r) < need:
            raise ValueError(f"row {i + 1} holds {len(r)} numbers; --columns={columns[0]},{columns[1]} needs {need}")
    omega = [r[columns[0] - 1] for r in rows]
    chi2 = [r[columns[1] - 1] for r in rows]
    if poles is None:
        poles = core.pole_grid()
    extra = {} if accuracy is None else {"accuracy": accuracy}
    q = core.kramers_kronig(omega, chi2, poles, method=method, threads=threads, anchors=anchors, tail=tail, **extra)
    if method == "quadrature" and q.stopped:
        raise RuntimeError(q.stop_message)
    column1 = [rows[-1][0]] * len(q.values)
    out = with_end_point_lines(core.format_rows([column1, q.poles, q.values], 15, 7), q.end_points, omega[-1],
                               q.poles)
    # The exact mode words what it finds as the program does.
    words = dict(q._program_words) if method == "quadrature" else {}
    return out, fort21_text(q) if method == "quadrature" else "", words


def temperature_text(t, window_scan=None, noisy=False) -> str:
    """The temperature report of tolvane and marlith --temperature for a
    Temperature (with the ratio's records where it read a ratio, marlith's
    noise_asymmetry when `noisy`, and the rows of the window scan where it
    made one)."""
    return core.temperature_report(t, window_scan, noisy)


# The programs' defaults, as their own option tables hold them.
_TOLVANE = core._program_settings("tolvane", [])
_MARLITH = core._program_settings("marlith", [])


def _reading(omega, s, window, threads, temperature, resolution, ratio, window_scan, count_scale=None,
             fwhm=_TOLVANE["fwhm"]):
    """The temperature of the rows as --temperature[=deconvolved] with the
    options reads it (weighed against the counting noise of count_scale, as
    marlith's is)."""
    of = "gF" if temperature == "deconvolved" else "F"
    t = core.temperature(omega, s, window=window, fwhm=fwhm, of=of, threads=threads, resolution=resolution,
                         ratio=ratio, window_scan=window_scan, count_scale=count_scale)
    return temperature_text(t, window_scan, noisy=count_scale is not None)


def _columns(rows):
    return [r[0] for r in rows], [r[1] for r in rows]


def _grid(window, tau_step, tau_offset, tau_count, fwhm):
    """The transform's keywords of the module for the settings."""
    return {"window": tuple(window), "tau_step": tau_step, "tau_offset": tau_offset, "tau_count": tau_count,
            "fwhm": fwhm}


def tolvane_text(rows: Sequence[Sequence[float]], threads: Optional[int] = 1, *, resolution=None,
                 temperature: Optional[str] = None, ratio: Optional[Sequence[Sequence[float]]] = None,
                 window_scan=None, window=_TOLVANE["window"], tau_step=None, tau_offset=None, tau_count=None,
                 fwhm: float = _TOLVANE["fwhm"]) -> str:
    """tolvane's standard output for the rows of its table (ω, S) that it
    reads: the rows (g of the resolution rows (ω, R) where one is given), or
    with temperature ('' for --temperature, 'deconvolved') the report, of
    the ratio to the rows `ratio` of FILE2 (--ratio) and with the window scan
    (x1, x2, n) of --window-scan; window, the τ grid and fwhm as --window,
    --tau-step, --tau-offset, --tau-count and --fwhm."""
    omega, s = _columns(rows)
    r = None if resolution is None else _columns(resolution)
    if temperature is not None:
        second = None if ratio is None else _columns(ratio)
        return _reading(omega, s, tuple(window), threads, temperature, r, second, window_scan, fwhm=fwhm)
    t = core.exponential_transform(omega, s, threads=threads, resolution=r,
                                   **_grid(window, tau_step, tau_offset, tau_count, fwhm))
    return core.format_rows([t.tau, t.ft, t.g, t.gft], 19, 10, 3)


def marlith_texts(rows: Sequence[Sequence[float]], threads: Optional[int] = 1, *, resolution=None,
                  temperature: Optional[str] = None, ratio: Optional[Sequence[Sequence[float]]] = None,
                  window_scan=None, window=_MARLITH["window"], tau_step=None, tau_offset=None, tau_count=None,
                  fwhm: float = _MARLITH["fwhm"], thin: int = _MARLITH["thin"], seed: int = _MARLITH["seed"],
                  count_scale: float = _MARLITH["count_scale"], ensemble: int = 0):
    """marlith's standard output and fort.42 for the rows of its table (ω, S),
    with the options as for tolvane_text (FILE2 of a ratio thinned and made
    noisy with the same seed) and thin, seed, count_scale and ensemble as
    --thin, --seed, --count-scale and --ensemble (the rows' statistics, not
    the temperature's)."""
    omega, s = _columns(rows)
    n = core.noisy_copy(omega, s, thin=thin, seed=seed, count_scale=count_scale)
    side = "".join(core.format_free([w, s, d]) + "\n" for w, s, d in zip(n.omega, n.s, n.deviates))
    out = core.format_free(["!av=", n.av, "standard deviation=", n.sd]) + "\n"
    r = None if resolution is None else _columns(resolution)
    grid = _grid(window, tau_step, tau_offset, tau_count, fwhm)
    if ensemble:
        if temperature is not None:
            raise ValueError("map_tables makes no temperature of an ensemble (marlith --ensemble --temperature)")
        e = core.ensemble(omega, s, ensemble, seed=seed, thin=thin, count_scale=count_scale, threads=threads,
                          resolution=r, **grid)
        return out + core.format_rows([e.tau, e.ft_mean, e.ft_sd, e.gft_mean, e.gft_sd], 19, 10, 3), side
    if temperature is not None:
        second = None
        if ratio is not None:
            n2 = core.noisy_copy(*_columns(ratio), thin=thin, seed=seed, count_scale=count_scale)
            second = (n2.omega, n2.s)
        reading = _reading(n.omega, n.s, tuple(window), threads, temperature, r, second, window_scan, count_scale,
                           fwhm)
        return out + reading, side
    t = core.exponential_transform(n.omega, n.s, threads=threads, resolution=r, **grid)
    return out + core.format_rows([t.tau, t.ft, t.g, t.gft], 19, 10, 3), side


def error_text(transform: str, messages: Iterable[str], program_words: Optional[dict] = None) -> str:
    """The program's standard error for the module's warnings: a line each,
    in the program's own words where program_words (the module's text to the
    program's) holds them."""
    words = program_words or {}
    return "".join(f"{transform}: warning: {words.get(text, text)}\n" for text in messages)


# The programs' options that a table's run through the module makes; any
# other (a report on standard error, a file only the program writes, an
# option newer than this list) is refused rather than left out.
_TRANSFORM_OPTIONS = ("window", "tau-step", "tau-offset", "tau-count", "fwhm", "temperature", "resolution",
                      "window-scan", "ratio")
_MADE = {
    "quorvel": ("header-records", "pole-range", "poles", "poles-at-rows", "poles-file", "columns", "accuracy", "exact",
                "anchor", "tail"),
    "tolvane": ("header-records", "rows", "all-rows", *_TRANSFORM_OPTIONS),
    "marlith": ("header-records", "thin", "seed", "count-scale", "ensemble", *_TRANSFORM_OPTIONS),
}
_MADE_BY_ALL = ("quiet", "skip-comments")
# Keywords of map_tables and transform_table that are not the program's
# options, and options that ask for no run of a table (or that these calls
# give otherwise: threads, progress).
_NOT_OPTIONS = ("help", "version", "progress")
# quorvel's options that are keywords of another name.
_KEYWORDS = {"exact": "method", "anchor": "anchors"}


def _text(value) -> str:
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float) or type(value).__name__.startswith("float"):
        return repr(float(value))
    if isinstance(value, (list, tuple)):
        return ",".join(_text(v) for v in value)
    return str(value)


def program_arguments(transform: str, options: dict) -> List[str]:
    """The command line of `transform` for keyword options named like its
    options (header_records=13 for --header-records=13; True for a flag; a
    tuple for a pair, columns=(1, 2) for --columns=1,2; None or False for an
    option not given). quorvel's mode is method='quadrature'|'exact', its
    anchors a list of (w0, x0) pairs (--anchor=W0:X0 each); temperature is ''
    (or True) for --temperature, 'deconvolved' for --temperature=deconvolved.
    ValueError for a keyword that is none of the program's options."""
    if transform not in TRANSFORMS:
        raise ValueError(f"transform must be one of {TRANSFORMS}, not {transform!r}")
    names = [name for name, _ in core._program_options(transform) if name not in _NOT_OPTIONS]
    args = []
    for key, value in options.items():
        name = key.replace("_", "-")
        if transform == "quorvel" and key == "method":
            if value not in ("quadrature", "exact"):
                raise ValueError(f"quorvel: method must be 'quadrature' or 'exact', not {value!r}")
            if value == "exact":
                args.append("--exact")
            continue
        if transform == "quorvel" and key == "anchors":
            args += [f"--anchor={_text(w)}:{_text(x)}" for w, x in (value or ())]
            continue
        if name not in names:
            keywords = [_KEYWORDS.get(n, n.replace("-", "_")) for n in names]
            raise ValueError(f"{transform}: unknown option {key}= (its options: {', '.join(keywords)})")
        if value is None or value is False:
            continue
        if key == "temperature" and value in ("", True):
            args.append("--temperature")
        elif value is True:
            args.append(f"--{name}")
        else:
            args.append(f"--{name}={_text(value)}")
    return args


def table_settings(transform: str, options: dict) -> dict:
    """The settings of `transform` for keyword options (see
    program_arguments), checked by the program's own option table:
    ValueError, in the program's words, for an option it refuses or one that
    map_tables cannot give. tolvane reads every row (--all-rows) unless rows=
    is given."""
    args = program_arguments(transform, options)
    if transform == "tolvane" and options.get("rows") is None and not options.get("all_rows"):
        args.append("--all-rows")
    settings = core._program_settings(transform, args)
    for key, value in options.items():
        name = {"method": "exact", "anchors": "anchor"}.get(key, key) if transform == "quorvel" else key
        name = name.replace("_", "-")
        if name not in _MADE[transform] + _MADE_BY_ALL and value not in (None, False):
            raise ValueError(f"{transform}: map_tables does not make --{name}; run {transform} for it")
    return settings


def _first_numbers(path, skip_comments: bool) -> List[float]:
    """The first number of each non-blank record of --poles-file's file."""
    return [row[0] for row in read_rows(path, skip_comments=skip_comments)]


def _outputs(path: pathlib.Path, stem: pathlib.Path, transform: str, threads: Optional[int], settings: dict):
    """The texts to write, by path, and the program's words of the warnings."""
    skip = settings["skip_comments"]
    rows = read_rows(path, settings["header_records"], skip)
    if transform == "quorvel":
        poles = "rows" if settings["poles_at_rows"] else None
        if settings["poles_file"] is not None:
            poles = _first_numbers(settings["poles_file"], skip)
        elif poles is None:
            poles = core.pole_grid(settings["poles"], *settings["pole_range"])
        out, side, words = _quorvel_run(rows, threads, settings["anchors"] or None, settings["tail"],
                                        settings["columns"], poles, settings["method"], settings["accuracy"])
        outputs = {f"{stem}.quorvel.out": out}
        if side:
            outputs[f"{stem}.fort.21"] = side
        return outputs, words
    chosen = {k: settings[k] for k in ("temperature", "window_scan", "window", "tau_step", "tau_offset", "tau_count",
                                       "fwhm")}
    if settings["resolution"] is not None:
        chosen["resolution"] = read_rows(settings["resolution"], skip_comments=True)
    if settings["ratio"] is not None:
        chosen["ratio"] = read_rows(settings["ratio"], settings["header_records"], skip)
    if transform == "tolvane":
        if not settings["all_rows"]:
            if len(rows) < settings["rows"]:
                raise ValueError(f"{path} has {len(rows)} rows; tolvane reads {settings['rows']}")
            rows = rows[: settings["rows"]]
        return {f"{stem}.tolvane.out": tolvane_text(rows, threads, **chosen)}, {}
    out, side = marlith_texts(rows, threads, thin=settings["thin"], seed=settings["seed"],
                              count_scale=settings["count_scale"], ensemble=settings["ensemble"], **chosen)
    return {f"{stem}.marlith.out": out, f"{stem}.fort.42": side}, {}


def transform_table(path, transform: str, threads: Optional[int] = 1, **options) -> List[str]:
    """Transforms one table and writes the result beside it, and its warnings
    as T.<transform>.err (removed when there are none); returns the paths
    written. Calls from several threads of a process run one at a time.
    The options are the program's, as keywords named like them (see
    program_arguments): quorvel's header_records, columns, pole_range, poles,
    poles_at_rows, poles_file, accuracy, method='quadrature'|'exact', anchors
    and tail; tolvane's header_records, rows (every row without it),
    window, tau_step, tau_offset, tau_count, fwhm, temperature, resolution,
    window_scan and ratio; marlith's header_records, thin, seed, count_scale,
    ensemble and those of the transform; and skip_comments and quiet (no
    .err). An unknown or bad option, and one that only the program gives
    (quorvel's --check and its options, marlith's --noise-free, --strict),
    raises ValueError, in the program's words, before the table is read."""
    settings = table_settings(transform, options)
    return _transform_table(path, transform, threads, settings)


def _transform_table(path, transform: str, threads: Optional[int], settings: dict) -> List[str]:
    path = pathlib.Path(path)
    stem = path.with_suffix("")
    with _CATCHING, warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        outputs, words = _outputs(path, stem, transform, threads, settings)
    # The module's warnings come from the lines here that call it; others
    # (of other threads of the process) are raised again.
    ours = []
    for w in caught:
        if issubclass(w.category, RuntimeWarning) and w.filename == __file__:
            ours.append(w)
        else:
            warnings.warn_explicit(w.message, w.category, w.filename, w.lineno, source=w.source)
    err = f"{stem}.{transform}.err"
    if ours and not settings["quiet"]:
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
    The options are transform_table's (the program's, as keywords named like
    them: header_records=0, columns=(1, 2), method="exact", window=(-40, 40),
    ...), the same for every table. progress
    (None, or a callable such as quorvel_suite.progress.tqdm_bar()) is called
    as progress(done, total) with the tables done: 0 at the start, then once a
    table after another, in table order (with a client, as their results come
    back). Returns the paths written, in table order. An unknown or bad
    option raises ValueError before any table is read."""
    table_settings(transform, options)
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
