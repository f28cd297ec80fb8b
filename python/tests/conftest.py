"""What the module's tests share: where the sources, the programs and a
scratch directory are (set by CTest), and the example tables read once."""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("SUITE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"
FIXTURES = SOURCE / "tests" / "fixtures" / "quorvel"


def read_bytes(path):
    return pathlib.Path(path).read_text(encoding="utf-8")


@pytest.fixture
def scratch(request):
    """A fresh directory for the test, under the build tree when CTest runs it."""
    root = pathlib.Path(os.environ.get("SUITE_SCRATCH", "/tmp/quorvel_suite_pytest"))
    d = root / request.node.name
    shutil.rmtree(d, ignore_errors=True)
    d.mkdir(parents=True)
    return d


def run_program(name, directory, *args, threads=2):
    """Runs the built program `name` (QUORVEL, TOLVANE, MARLITH in the
    environment) in `directory` on `threads` threads; skips the test when it
    is not given."""
    program = os.environ.get(name.upper())
    if not program:
        pytest.skip(f"{name.upper()} is not set: the built programs are not known")
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    return subprocess.run([program, *args], cwd=directory, capture_output=True, text=True, env=env, check=False)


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
