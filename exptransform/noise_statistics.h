// The mean and spread of marlith's deviates, as its statistics record prints
// them.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel_suite::exptransform {

struct noise_statistics {
  float av;
  float sd;
};

// Mean and spread of the deviates nrn[0 .. m-1] of m kept rows out of n, in
// single precision: each sum is taken in binary64 in increasing index, the
// divisor is n / K (K = group) as a real, which is m only when n is a multiple
// of K, and the spread is measured from the mean rounded to binary32. Entries
// from m on are not read. An empty table gives 0 / 0 (NaN) for both.
noise_statistics statistics_of(const std::vector<double>& nrn, std::int64_t m, std::int64_t n, std::int32_t group);

}  // namespace quorvel_suite::exptransform
