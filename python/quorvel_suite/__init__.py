"""The transforms of quorvel, tolvane and marlith on numpy arrays.

The functions compute what the programs print, digit for digit: format the
arrays with format_rows or format_free and you get the programs' bytes.

    kramers_kronig  the Kramers-Kronig partner chi' of chi'' (quorvel)
    check           quorvel --check's comparison with the exact transform
    exponential_transform   F(tau) of a spectrum (tolvane, marlith)
    noisy_copy      marlith's thinned copy with counting noise
    temperature     beta = 2 tau* from the minimum of F or g F (--temperature)
    ensemble        marlith --ensemble: statistics over noise realisations
    pole_grid, tau_grid     the programs' grids
    format_es, format_rows, format_free   the programs' field writers

A NaN in a table gives a RuntimeWarning (warnings module) and the NaN
values the programs print. A stop of the interpolation in the quadrature
(two rows at one frequency) gives a RuntimeWarning, and the result holds the
poles before it with stopped=True and stop_pole. Bad input raises TypeError
or ValueError; memory that cannot be obtained raises MemoryError. The kernels
run without the GIL on copies of the inputs: threads may call at once.
"""
from ._quorvel_suite import (
    CheckReport,
    Ensemble,
    Exact,
    NoisyCopy,
    Quadrature,
    Temperature,
    Transform,
    check,
    ensemble,
    exponential_transform,
    format_es,
    format_free,
    format_rows,
    kramers_kronig,
    noisy_copy,
    pole_grid,
    tau_grid,
    temperature,
)

__all__ = [
    "CheckReport",
    "Ensemble",
    "Exact",
    "NoisyCopy",
    "Quadrature",
    "Temperature",
    "Transform",
    "check",
    "ensemble",
    "exponential_transform",
    "format_es",
    "format_free",
    "format_rows",
    "kramers_kronig",
    "noisy_copy",
    "pole_grid",
    "tau_grid",
    "temperature",
]
