"""The module as a user installs it: the README's session runs on the
module of the build tree and prints quorvel's digits; cmake --install puts
the package under any prefix in Debian's layout, and it imports from there;
pip install . from a copy of the checkout, offline, into a virtual
environment of Debian's Python with its system packages, as the README says,
gives a module that runs the same session."""
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import sysconfig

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
    if importlib.util.find_spec("matplotlib") is not None:
        # The plot of the quadrature against the exact partner.
        assert (directory / "chi1.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    lines = run.stdout.splitlines()
    assert "poles off the exact value" in lines[0]
    assert lines[1] == (SOURCE / "examples" / "expected" / "quorvel.out").read_text().splitlines()[0]
    return lines[2]


def test_the_readme_session(scratch):
    module = run_session(sys.executable, scratch, dict(os.environ))
    assert module.endswith("quorvel_suite/__init__.py")


def test_cmake_install_under_a_prefix(scratch):
    build = os.environ.get("SUITE_BUILD_DIR")
    if not build:
        pytest.skip("SUITE_BUILD_DIR is not set: the build tree is not known")
    prefix = scratch / "prefix"
    subprocess.run([os.environ.get("CMAKE", "cmake"), "--install", build, "--component", "python", "--prefix", str(prefix)],
                   check=True, capture_output=True)
    installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    dist = "lib/python3/dist-packages/quorvel_suite/"
    doc = "share/doc/python3-quorvel-suite/"
    assert installed == sorted(
        [dist + f for f in ("__init__.py", "_quorvel_suite.pyi", "many_tables.py", "progress.py", "py.typed",
                            "_quorvel_suite" + sysconfig.get_config_var("EXT_SUFFIX"))]
        + [doc + "copyright", doc + "changelog.gz"]
    )
    env = dict(os.environ, PYTHONPATH=str(prefix / "lib/python3/dist-packages"))
    module = run_session(sys.executable, scratch, env)
    assert module == str(prefix / dist / "__init__.py")


def test_pip_install_in_a_venv(scratch):
    """The README's commands, run as written in a copy of the checkout."""
    if os.environ.get("SUITE_PIP_TEST") != "1":
        pytest.skip("configured with -DSUITE_PIP_TEST=OFF: pip install . (a fresh build of the module) is not tried")
    if shutil.which("cmake") is None:
        pytest.skip("cmake is not on PATH: setup.py calls it")
    if subprocess.run(["/usr/bin/python3", "-c", "import ensurepip"], capture_output=True).returncode != 0:
        pytest.skip("venv cannot install pip without ensurepip (Debian package python3-venv)")
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## From Python") :]
    commands = re.search(r"```sh\n(/usr/bin/python3 -m venv .*?)```\n", section, re.S).group(1)
    checkout = scratch / "checkout"
    shutil.copytree(SOURCE, checkout, ignore=shutil.ignore_patterns("build", ".git", "venv", "*.egg-info", "__pycache__"))
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "8")
    run = subprocess.run(["sh", "-ec", commands], cwd=checkout, capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    venv = checkout / "venv"
    assert run.stdout.splitlines()[-1].startswith(str(venv / "lib"))
    module = run_session(str(venv / "bin" / "python"), scratch, env)
    assert module.startswith(str(venv)) and "site-packages/quorvel_suite" in module
