#include "programs/transform/write_transform.h"

#include <malloc.h>

#include <algorithm>
#include <new>
#include <string>

#include <quorvel-suite/exptransform/exptrans.h>

#include "recordio/memory.h"
#include "recordio/progress.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"

namespace quorvel_suite::transform {

void write_transform(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
                     const exptransform::tau_grid& grid, const double& fwhm, parallel::workers& crew,
                     const std::vector<double>* g) {
  std::size_t j = 0;  // the rows written
  auto write_row = [&](const exptransform::transform_row& r) {
    if (g == nullptr) {
      recordio::write_formatted(recordio::stdout_unit, "(4Es19.10E3)", {r.tau, r.ft, r.g, r.gft});
    } else {
      const double gj = (*g)[j];
      recordio::write_formatted(recordio::stdout_unit, "(4Es19.10E3)", {r.tau, r.ft, gj, gj * r.ft});
    }
    ++j;
    recordio::progress_add();
  };
  recordio::progress_stage("τ values", grid.count);
  // The workers allocate nothing; without this each would still set up a heap
  // arena of its own as it starts (large mappings that hold up the other
  // threads), which made marlith's transform on 8 threads a quarter slower.
  mallopt(M_ARENA_MAX, 1);
  try {
    const int threads = std::min(crew.size() + 1, exptransform::threads_worth_starting(w, m, wlo, whi, grid.count));
    exptransform::exptrans(w, see, m, wlo, whi, grid, fwhm, write_row, crew, threads);
  } catch (const exptransform::no_memory& e) {
    recordio::fail_run(recordio::memory_message(static_cast<std::size_t>(e.bytes)));
  } catch (const std::bad_alloc& failure) {
    recordio::fail_run(recordio::memory_message(failure) + " for the rows of the transform");
  }
}

}  // namespace quorvel_suite::transform
