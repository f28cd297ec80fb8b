"""The README's session runs and prints quorvel's digits; and pip install .
from a copy of the checkout, offline, into a virtual environment of Debian's
Python with its system packages, as the README says, gives a module that
runs the same session."""
import os
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE


def readme_session():
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## From Python") :]
    start = section.index("```python\n") + len("```python\n")
    return section[start : section.index("```\n", start)]


def run_session(python, directory, env):
    shutil.copy(SOURCE / "examples" / "test.dat", directory / "test.dat")
    run = subprocess.run([python, "-c", readme_session()], cwd=directory, capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert "poles off the exact value" in lines[0]
    assert lines[1] == (SOURCE / "examples" / "expected" / "quorvel.out").read_text().splitlines()[0]
    return lines[2]


def test_the_readme_session(scratch):
    module = run_session(sys.executable, scratch, dict(os.environ))
    assert module.endswith("quorvel_suite/__init__.py")


def test_pip_install_in_a_venv(scratch):
    if os.environ.get("SUITE_PIP_TEST") != "1":
        pytest.skip("pip install . builds the module afresh (about 20 s): configure with -DSUITE_PIP_TEST=ON")
    if shutil.which("cmake") is None:
        pytest.skip("cmake is not on PATH")
    checkout = scratch / "checkout"
    shutil.copytree(SOURCE, checkout, ignore=shutil.ignore_patterns("build", ".git", "*.egg-info", "__pycache__"))
    venv = scratch / "venv"
    made = subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)],
                          capture_output=True, text=True)
    if made.returncode != 0 or not (venv / "bin" / "pip").exists():
        pytest.skip("venv or ensurepip is missing (Debian package python3-venv): " + made.stderr.strip()[-200:])
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "8")
    pip = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", "."],
                         cwd=checkout, capture_output=True, text=True, env=env)
    assert pip.returncode == 0, pip.stdout[-3000:] + pip.stderr[-3000:]
    module = run_session(str(venv / "bin" / "python"), scratch, env)
    assert module.startswith(str(venv)) and "site-packages/quorvel_suite" in module
