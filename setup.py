"""pip install . : builds the Python module quorvel_suite with CMake (the
release build of the module alone, no programs, tests or benchmarks) and
installs the package. Offline, with Debian's build tools:

    /usr/bin/python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation --no-index .
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


def version():
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(quorvel_suite VERSION ([0-9.]+)", text).group(1)


class cmake_build(build_ext):
    """Configures the suite with CMake for this interpreter and builds the module target."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            [
                "cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                "-DSUITE_TESTS=OFF", "-DSUITE_BENCH=OFF", "-DSUITE_PYTHON=ON",
                f"-DPython3_EXECUTABLE={sys.executable}",
            ],
            check=True,
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 8)))
        subprocess.run(["cmake", "--build", str(build), "--target", "_quorvel_suite", "-j", jobs], check=True)
        built = next((build / "python" / "quorvel_suite").glob("_quorvel_suite*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(built, target)


setup(
    name="quorvel_suite",
    version=version(),
    description="Kramers-Kronig and exponential transforms of tabulated spectra, with the programs' digits",
    packages=["quorvel_suite"],
    package_dir={"": "python"},
    package_data={"quorvel_suite": ["py.typed", "_quorvel_suite.pyi"]},
    ext_modules=[Extension("quorvel_suite._quorvel_suite", sources=[])],
    cmdclass={"build_ext": cmake_build},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
)
