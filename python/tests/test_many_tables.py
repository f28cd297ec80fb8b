"""Many tables: the Dask recipe (a directory of tables transformed on a
local cluster of two worker processes gives the bytes of a serial run, each
result and each table's warnings beside it), the README's and the docstring's
Dask scripts run as files with worker processes that spawn, and the README's
shell recipes."""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import textwrap

import pytest

from quorvel_suite import many_tables
from conftest import EXAMPLES, FIXTURES, SOURCE, programs_on_path, read_bytes, run_program

try:
    from dask import distributed
except ImportError:
    distributed = None


def fill(directory):
    """Two quorvel tables, and two spectra for each of tolvane and marlith;
    beside one spectrum the warnings of an earlier run, which this one has not."""
    spectra = directory / "spectra"
    responses = directory / "responses"
    spectra.mkdir()
    responses.mkdir()
    shutil.copy(EXAMPLES / "test.dat", responses / "example.dat")
    shutil.copy(FIXTURES / "step.dat", responses / "step.dat")
    shutil.copy(EXAMPLES / "test_skw.dat", spectra / "skw.dat")
    shutil.copy(EXAMPLES / "test_skw_av_bronze.dat", spectra / "bronze.dat")
    (spectra / "skw.tolvane.err").write_text("tolvane: warning: from an earlier run\n")
    return responses, spectra


def run_all(directory, client):
    responses, spectra = fill(directory)
    written = many_tables.map_tables(responses, "quorvel", client=client)
    for transform in ("tolvane", "marlith"):
        written += many_tables.map_tables(spectra, transform, client=client)
    assert not (spectra / "skw.tolvane.err").exists()
    return {str(pathlib.Path(p).relative_to(directory)): read_bytes(p) for p in written}


def test_a_local_cluster_gives_the_serial_bytes(scratch):
    if distributed is None:
        pytest.skip("Dask is not installed (Debian packages python3-dask, python3-distributed)")
    (scratch / "serial").mkdir()
    (scratch / "cluster").mkdir()
    serial = run_all(scratch / "serial", None)
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        on_cluster = run_all(scratch / "cluster", client)
    assert on_cluster == serial
    assert sorted(serial) == [
        "responses/example.quorvel.err",
        "responses/example.quorvel.out",
        "responses/step.fort.21",
        "responses/step.quorvel.err",
        "responses/step.quorvel.out",
        "spectra/bronze.fort.42",
        "spectra/bronze.marlith.out",
        "spectra/bronze.tolvane.out",
        "spectra/skw.fort.42",
        "spectra/skw.marlith.out",
        "spectra/skw.tolvane.out",
    ]
    # The results beside their tables are the programs' bytes, and so are
    # quorvel's warnings (the self-check's; the accuracy records' before it).
    expected = EXAMPLES / "expected"
    assert serial["responses/example.quorvel.out"] == read_bytes(expected / "quorvel.out")
    assert serial["responses/example.quorvel.err"] == read_bytes(expected / "quorvel.err")
    assert serial["responses/step.quorvel.err"] == read_bytes(FIXTURES / "step.err")
    assert serial["responses/step.quorvel.out"] == read_bytes(FIXTURES / "step.out")
    assert serial["responses/step.fort.21"] == read_bytes(FIXTURES / "step.fort21")
    assert serial["spectra/skw.tolvane.out"] == read_bytes(expected / "tolvane.out")
    assert serial["spectra/bronze.marlith.out"] == read_bytes(expected / "marlith.out")
    assert serial["spectra/bronze.fort.42"] == read_bytes(expected / "fort.42")


def readme_dask_script():
    """The first python block of the README's "### With Dask"."""
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("### With Dask\n") :]
    section = section[: section.index("\n## ")]
    return re.search(r"```python\n(.*?)```\n", section, re.S).group(1)


def docstring_dask_script():
    """The script in many_tables' docstring: its indented block."""
    lines = many_tables.__doc__.splitlines(keepends=True)
    start = next(i for i, line in enumerate(lines) if line.startswith("    from dask"))
    end = start
    while end < len(lines) and (lines[end].startswith("    ") or not lines[end].strip()):
        end += 1
    return textwrap.dedent("".join(lines[start:end]))


# For each transform: a table it takes and the programs' bytes of each file
# written beside it, by suffix.
_EXPECTED = EXAMPLES / "expected"
_RECIPE_TABLES = {
    "quorvel": (EXAMPLES / "test.dat", {"quorvel.out": _EXPECTED / "quorvel.out", "quorvel.err": _EXPECTED / "quorvel.err"}),
    "tolvane": (EXAMPLES / "test_skw.dat", {"tolvane.out": _EXPECTED / "tolvane.out"}),
    "marlith": (EXAMPLES / "test_skw_av_bronze.dat", {"marlith.out": _EXPECTED / "marlith.out", "fort.42": _EXPECTED / "fort.42"}),
}
# A script that has not ended by then never will (its workers running it again).
_SCRIPT_TIME_LIMIT = 90


def run_script_with_spawned_workers(script, work):
    """Runs `script` as the file work/script.py with this interpreter, Dask's
    worker processes started by spawn (which imports the script again in each
    of them); the run and every process it started are killed after the time
    limit, failing the test. Returns its standard output and error."""
    path = work / "script.py"
    path.write_text(script, encoding="utf-8")
    env = dict(os.environ, DASK_DISTRIBUTED__WORKER__MULTIPROCESSING_METHOD="spawn", OMP_NUM_THREADS="1")
    # A session of its own, so that its workers can be killed with it.
    child = subprocess.Popen([sys.executable, path.name], cwd=work, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = child.communicate(timeout=_SCRIPT_TIME_LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        out, err = child.communicate()
        pytest.fail(f"the script did not end within {_SCRIPT_TIME_LIMIT} s; its standard error began with:\n"
                    + err[:2000])
    assert child.returncode == 0, err
    return out, err


@pytest.mark.parametrize("source", ["README", "docstring"])
def test_the_dask_script_ends_and_writes_every_table(scratch, source):
    """The recipe saved as a file and run: it ends by itself and writes each
    table's result, the programs' bytes, and prints the paths it wrote."""
    if distributed is None:
        pytest.skip("Dask is not installed (Debian packages python3-dask, python3-distributed)")
    script = readme_dask_script() if source == "README" else docstring_dask_script()
    assert 'if __name__ == "__main__":' in script
    directory, transform = re.search(r'map_tables\("([^"]+)", "(\w+)"', script).groups()
    table, expected = _RECIPE_TABLES[transform]
    (scratch / directory).mkdir()
    names = ("first", "second", "third")
    for name in names:
        shutil.copy(table, scratch / directory / f"{name}.dat")
    out, _ = run_script_with_spawned_workers(script, scratch)
    written = {f"{directory}/{name}.{suffix}": source for name in names for suffix, source in expected.items()}
    assert sorted(out.splitlines()) == sorted(written)
    for name, expected_file in written.items():
        assert read_bytes(scratch / name) == read_bytes(expected_file), name


def readme_recipes():
    """The shell blocks of the README's "Many tables at once", and the
    expression that counts the job array's tasks."""
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## Many tables at once") : readme.index("### With Dask")]
    blocks = re.findall(r"```sh\n(.*?)```\n", section, re.S)
    count = re.search(r"`sbatch --array=1-\$\((.*?)\) quorvel-array\.sh`", section).group(1)
    return blocks, count


def tables_in(work, sources):
    """work/tables/<name> a copy of each source; returns work."""
    (work / "tables").mkdir(parents=True)
    for name, source in sources.items():
        shutil.copy(source, work / "tables" / name)
    return work


def sh(script, cwd, env, **extra):
    run = subprocess.run(["sh", "-c", script], cwd=cwd, env=dict(env, **extra), capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout


def test_the_shell_recipes(scratch):
    """The README's xargs, GNU parallel and job-array recipes, run as written
    (the job array's tasks one after another, numbered as Slurm numbers
    them), give the programs' outputs beside their tables."""
    env = programs_on_path(scratch)
    blocks, count = readme_recipes()
    tolvane_block, marlith_block, array_script = blocks
    expected = EXAMPLES / "expected"

    work = tables_in(scratch / "xargs", {"skw.dat": EXAMPLES / "test_skw.dat", "skw copy.dat": EXAMPLES / "test_skw.dat"})
    xargs = next(line for line in tolvane_block.splitlines() if line.startswith("printf"))
    sh(xargs, work, env)
    for name in ("skw", "skw copy"):
        assert read_bytes(work / "tables" / f"{name}.out") == read_bytes(expected / "tolvane.out")

    work = tables_in(scratch / "job-array", {"example.dat": EXAMPLES / "test.dat", "step.dat": FIXTURES / "step.dat"})
    (work / "runs").mkdir()
    (work / "runs" / "stale").mkdir()  # a directory without a table is not a task
    (work / "quorvel-array.sh").write_text(array_script)
    tasks = int(sh(count, work, env))
    assert tasks == 2
    for task in range(1, tasks + 1):
        sh("sh quorvel-array.sh", work, env, SLURM_ARRAY_TASK_ID=str(task))
    assert read_bytes(work / "runs" / "example" / "quorvel.out") == read_bytes(expected / "quorvel.out")
    assert read_bytes(work / "runs" / "step" / "quorvel.out") == read_bytes(FIXTURES / "step.out")
    assert read_bytes(work / "runs" / "step" / "fort.21") == read_bytes(FIXTURES / "step.fort21")
    assert sorted(p.name for p in (work / "runs").iterdir()) == ["example", "stale", "step"]
    beyond = subprocess.run(["sh", "quorvel-array.sh"], cwd=work, env=dict(env, SLURM_ARRAY_TASK_ID="3"),
                            capture_output=True, text=True)
    assert beyond.returncode == 1 and "no table number 3" in beyond.stderr

    if shutil.which("parallel") is None:
        return  # GNU parallel (Debian package parallel) is not installed: its recipes are not run
    work = tables_in(
        scratch / "parallel", {"skw.dat": EXAMPLES / "test_skw.dat", "bronze.dat": EXAMPLES / "test_skw_av_bronze.dat"}
    )
    parallel = next(line for line in tolvane_block.splitlines() if line.startswith("parallel"))
    sh(parallel, work, env)
    assert read_bytes(work / "tables" / "skw.out") == read_bytes(expected / "tolvane.out")
    sh(marlith_block, work, env)
    assert read_bytes(work / "runs" / "bronze" / "marlith.out") == read_bytes(expected / "marlith.out")
    assert read_bytes(work / "runs" / "bronze" / "fort.42") == read_bytes(expected / "fort.42")


@pytest.mark.parametrize("transform", ["tolvane", "marlith"])
def test_the_options_give_the_programs_bytes(scratch, transform):
    """The options of transform_table are the command line's: the rows with a
    measured resolution, and the temperature of F/F_R, of a ratio and over a
    window scan, as tolvane --all-rows and marlith print them."""
    subprocess.run(["/usr/bin/python3", str(EXAMPLES / "gen_broadened.py")], cwd=scratch, check=True)
    flag = ["--all-rows"] if transform == "tolvane" else []
    cases = [
        ({"resolution": scratch / "resolution.dat"}, ["--skip-comments", "--resolution=resolution.dat"]),
        ({"resolution": scratch / "resolution.dat", "temperature": "deconvolved", "window_scan": (2.0, 6.0, 5)},
         ["--skip-comments", "--resolution=resolution.dat", "--temperature=deconvolved", "--window-scan=2,6,5"]),
        ({"temperature": "", "ratio": scratch / "broadened2.dat"}, ["--temperature", "--ratio=broadened2.dat"]),
    ]
    for options, args in cases:
        written = many_tables.transform_table(scratch / "broadened.dat", transform, **options)
        run = run_program(transform, scratch, *flag, *args, "broadened.dat")
        assert run.returncode == 0, run.stderr
        out = next(p for p in written if p.endswith(f".{transform}.out"))
        assert read_bytes(out) == run.stdout, options
    for bad in ({"width": 3}, {"fwhm": -1}, {"window": (5, 1)}):
        with pytest.raises(ValueError):
            many_tables.transform_table(scratch / "broadened.dat", transform, **bad)


def test_keywords_are_the_programs_options(scratch):
    """map_tables with options gives the program's bytes with those options;
    an unknown or bad option raises, in the program's words, before a table
    is read."""
    tables = scratch / "tables"
    tables.mkdir()
    rows = "".join(f"{0.25 * i},{(0.25 * i) * (4.0 - 0.25 * i)}\n" for i in range(17))
    (tables / "two.dat").write_text("# omega,chi2\n" + rows)
    cases = [
        ({"header_records": 0, "columns": (1, 2), "method": "exact", "skip_comments": True},
         ["--header-records=0", "--columns=1,2", "--exact", "--skip-comments"]),
        ({"header_records": 1, "columns": (1, 2), "poles": 50, "pole_range": (-5, 5), "accuracy": 1e-6},
         ["--header-records=1", "--columns=1,2", "--poles=50", "--pole-range=-5,5", "--accuracy=1e-06"]),
        ({"header_records": 1, "columns": (1, 2), "poles_at_rows": True},
         ["--header-records=1", "--columns=1,2", "--poles-at-rows"]),
    ]
    for options, args in cases:
        written = many_tables.map_tables(tables, "quorvel", **options)
        run = run_program("quorvel", tables, *args, "two.dat")
        assert run.returncode == 0, run.stderr
        assert read_bytes(tables / "two.quorvel.out") == run.stdout, options
        side = [read_bytes(p) if p.exists() else None for p in (tables / "two.fort.21", tables / "fort.21")]
        assert side[0] == side[1], options
        for p in [*written, tables / "fort.21"]:
            if os.path.lexists(p):
                os.remove(p)
    shutil.copy(EXAMPLES / "test_skw_av_bronze.dat", tables / "two.dat")
    spectra = [
        ("tolvane", {"rows": 900, "window": (-4.5, 4), "tau_step": 0.02, "tau_offset": 0.1, "fwhm": 2.5},
         ["--rows=900", "--window=-4.5,4", "--tau-step=0.02", "--tau-offset=0.1", "--fwhm=2.5"]),
        ("marlith", {"seed": 5, "thin": 5, "count_scale": 2e5, "tau_count": 40},
         ["--seed=5", "--thin=5", "--count-scale=200000", "--tau-count=40"]),
        ("marlith", {"ensemble": 3, "tau_count": 20}, ["--ensemble=3", "--tau-count=20"]),
    ]
    for transform, options, args in spectra:
        many_tables.map_tables(tables, transform, **options)
        run = run_program(transform, tables, *args, "two.dat")
        assert run.returncode == 0, run.stderr
        assert read_bytes(tables / f"two.{transform}.out") == run.stdout, options
        if transform == "marlith":
            assert read_bytes(tables / "two.fort.42") == read_bytes(tables / "fort.42"), options
    refusals = [
        ({"header_record": 0}, "quorvel: unknown option header_record="),
        ({"columns": (1, 1)}, "quorvel: --columns: '1,1' names one column for both ω and χ''"),
        ({"poles": 0}, "quorvel: --poles: '0' is not a count of 1 or more"),
        ({"method": "fast"}, "quorvel: method must be 'quadrature' or 'exact', not 'fast'"),
        ({"method": "exact", "check": True}, "quorvel: --exact: cannot be combined with --check or its options"),
    ]
    for options, message in refusals:
        # A directory that does not exist: nothing is read before the options are checked.
        with pytest.raises(ValueError) as e:
            many_tables.map_tables(scratch / "no such directory", "quorvel", **options)
        assert str(e.value).startswith(message), options
    with pytest.raises(ValueError, match="tolvane: --tau-count: '0' is not a count of 1 or more"):
        many_tables.map_tables(scratch / "no such directory", "tolvane", tau_count=0)
    with pytest.raises(ValueError, match="marlith: --seed: '0' is not a seed"):
        many_tables.map_tables(scratch / "no such directory", "marlith", seed=0)
