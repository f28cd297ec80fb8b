"""Many tables: the Dask recipe (a directory of tables transformed on a
local cluster of two worker processes gives the bytes of a serial run, each
result and each table's warnings beside it) and the README's shell recipes."""
import os
import pathlib
import re
import shutil
import subprocess

import pytest

from quorvel_suite import many_tables
from conftest import EXAMPLES, FIXTURES, SOURCE, read_bytes, run_program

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


def readme_recipes():
    """The shell blocks of the README's "Many tables at once", and the
    expression that counts the job array's tasks."""
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## Many tables at once") : readme.index("### With Dask")]
    blocks = re.findall(r"```sh\n(.*?)```\n", section, re.S)
    count = re.search(r"`sbatch --array=1-\$\((.*?)\) quorvel-array\.sh`", section).group(1)
    return blocks, count


def programs_on_path(scratch):
    """A directory holding the built programs under their own names."""
    bin_dir = scratch / "bin"
    bin_dir.mkdir()
    for name in ("quorvel", "tolvane", "marlith"):
        program = os.environ.get(name.upper())
        if not program:
            pytest.skip(f"{name.upper()} is not set: the built programs are not known")
        (bin_dir / name).symlink_to(program)
    return dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", OMP_NUM_THREADS="1")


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
    with pytest.raises(ValueError):
        many_tables.transform_table(scratch / "broadened.dat", transform, fwhm=3)
