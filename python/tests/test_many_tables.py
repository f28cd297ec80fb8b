"""The Dask recipe: a directory of tables transformed on a local cluster of
two worker processes gives the bytes of a serial run, each result beside
its table."""
import pathlib
import shutil

import pytest

from quorvel_suite import many_tables
from conftest import EXAMPLES, FIXTURES, read_bytes

distributed = pytest.importorskip(
    "dask.distributed", reason="Dask is not installed (Debian packages python3-dask, python3-distributed)"
)


def fill(directory):
    """Two quorvel tables, and two spectra for each of tolvane and marlith."""
    spectra = directory / "spectra"
    responses = directory / "responses"
    spectra.mkdir()
    responses.mkdir()
    shutil.copy(EXAMPLES / "test.dat", responses / "example.dat")
    shutil.copy(FIXTURES / "step.dat", responses / "step.dat")
    shutil.copy(EXAMPLES / "test_skw.dat", spectra / "skw.dat")
    shutil.copy(EXAMPLES / "test_skw_av_bronze.dat", spectra / "bronze.dat")
    return responses, spectra


def run_all(directory, client):
    responses, spectra = fill(directory)
    written = many_tables.map_tables(responses, "quorvel", client=client)
    for transform in ("tolvane", "marlith"):
        written += many_tables.map_tables(spectra, transform, client=client)
    return {str(pathlib.Path(p).relative_to(directory)): read_bytes(p) for p in written}


def test_a_local_cluster_gives_the_serial_bytes(scratch):
    (scratch / "serial").mkdir()
    (scratch / "cluster").mkdir()
    serial = run_all(scratch / "serial", None)
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        on_cluster = run_all(scratch / "cluster", client)
    assert on_cluster == serial
    assert sorted(serial) == [
        "responses/example.quorvel.out",
        "responses/step.quorvel.out",
        "spectra/bronze.fort.42",
        "spectra/bronze.marlith.out",
        "spectra/bronze.tolvane.out",
        "spectra/skw.fort.42",
        "spectra/skw.marlith.out",
        "spectra/skw.tolvane.out",
    ]
    # The results beside their tables are the programs' bytes.
    expected = EXAMPLES / "expected"
    assert serial["responses/example.quorvel.out"] == read_bytes(expected / "quorvel.out")
    assert serial["responses/step.quorvel.out"] == read_bytes(FIXTURES / "step.out")
    assert serial["spectra/skw.tolvane.out"] == read_bytes(expected / "tolvane.out")
    assert serial["spectra/bronze.marlith.out"] == read_bytes(expected / "marlith.out")
    assert serial["spectra/bronze.fort.42"] == read_bytes(expected / "fort.42")
