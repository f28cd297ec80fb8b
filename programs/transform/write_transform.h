// The transform rows of tolvane and marlith: the kernel's rows on standard
// output under "(4Es19.10E3)", and the end of the run when the kernel cannot
// obtain its working storage.
#pragma once

#include "exptransform/exptrans.h"
#include "parallel/workers.h"

namespace exptransform {

// Runs exptrans on the calling thread and the threads of `crew`, or on fewer
// when more would not pay for the hand-over, and writes its grid.count rows to unit 6 in increasing tau, each as
// soon as the rows before it are done. Working storage
// that cannot be obtained ends the run through fail_run, after every worker
// has finished and before any row is written.
void write_transform(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
                     const tau_grid& grid, const double& fwhm, parallel::workers& crew);

}  // namespace exptransform
