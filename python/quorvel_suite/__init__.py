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
    row_poles       a pole at each frequency of a table (quorvel --poles-at-rows)
    format_es, format_rows, format_free   the programs' field writers

The functions warn (RuntimeWarning, warnings module) where the programs
warn: a NaN or an infinity in a table (computed through, as the programs
do), and in kramers_kronig a decreasing frequency, a table that starts above
0, accuracy records, and poles whose quadrature is off the exact transform
of the interpolated table (the self-check of every quorvel run: the result's
check and exact). A stop of the interpolation in the quadrature (two rows at
one frequency) warns too, and the result holds the poles before it with
stopped=True and stop_pole. Bad input raises TypeError or ValueError (an
accuracy below 2**-26 among them); memory that cannot be obtained raises
MemoryError. The kernels run without the GIL on copies of the inputs:
threads may call at once. kramers_kronig, exponential_transform and
ensemble take progress=callback, called as callback(done, total) on the
calling thread while they run (quorvel_suite.progress.tqdm_bar() draws a
tqdm bar, where tqdm is installed).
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
    row_poles,
    tau_grid,
    temperature,
    temperature_report,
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
    "row_poles",
    "tau_grid",
    "temperature",
    "temperature_report",
]
