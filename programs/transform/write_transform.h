// The transform rows of tolvane and marlith: the kernel's rows on standard
// output under "(4Es19.10E3)", and the end of the run when the kernel cannot
// obtain its working storage.
#pragma once

#include <vector>

#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/parallel/workers.h>

namespace quorvel_suite::transform {

// Runs exptrans on the calling thread and the threads of `crew`, or on fewer
// when more would not pay for the hand-over, and writes its grid.count rows to unit 6 in increasing tau, each as
// soon as the rows before it are done. Working storage
// that cannot be obtained ends the run through fail_run, after every worker
// has finished and before any row is written. With `g` (a measured
// resolution's 1/F_R at each tau of the grid), fields 3 and 4 are g_j and g_j F_j.
void write_transform(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
                     const exptransform::tau_grid& grid, const double& fwhm, parallel::workers& crew,
                     const std::vector<double>* g = nullptr);

}  // namespace quorvel_suite::transform
