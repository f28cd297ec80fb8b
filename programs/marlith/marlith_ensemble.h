// marlith --ensemble N: the noise realisations of the seeds SEED .. SEED+N-1
// of the kept rows, on every thread, and their mean and spread on standard
// output: per tau (rows "(5Es19.10E3)": tau, mean F, sd F, mean g F, sd g F),
// or with --temperature the report of beta over the realisations.
#pragma once

#include <cstdint>

#include "programs/marlith/marlith_settings.h"
#include "programs/transform/reading_report.h"

namespace quorvel_suite::marlith {

// w and clean hold the m kept rows before the noise. The output is the same
// for every thread count: the realisations are taken in the order of their
// seeds. Memory that cannot be obtained ends the run through fail_run.
// With a resolution or a second table in `in` (clean2: its m2 kept rows
// before the noise), g of the rows is 1/F_R and beta is read from F/F_R or
// F_1/F_2; with --window-scan the rows of the scan follow the report.
void write_ensemble(const marlith_settings& s, const double* w, const double* clean, const std::int64_t& m, int threads,
                    const transform::reading_inputs& in = {}, const double* clean2 = nullptr, std::int64_t m2 = 0);

}  // namespace quorvel_suite::marlith
