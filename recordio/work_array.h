// Work arrays of a run: obtained zero-filled, or the run ends through fail_run
// with the number of bytes requested.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel_suite::recordio {

// n zero reals; a negative n or one that cannot be had ends the run.
std::vector<double> obtain_reals(std::int64_t n);

}  // namespace quorvel_suite::recordio
