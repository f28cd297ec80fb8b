// Whether the poles of a run and the table's range [-W, W] hardly meet: a
// finding for the caller to word (a table in another unit than the poles).
#pragma once

#include <cstdint>

#include <quorvel-suite/dispersion/kk_run.h>

namespace quorvel_suite::dispersion {

// The thresholds: the default grid spanning less than this part of 2W, or
// more than this part of the poles beyond W in size.
inline constexpr double least_covered_part = 0.1;
inline constexpr double most_beyond_part = 0.5;

struct pole_coverage {
  enum { covered, narrow_grid, mostly_beyond } kind = covered;
  std::int64_t beyond = 0;  // mostly_beyond: the poles with |w| > W
};

// With the default grid (from lowest to highest), narrow_grid when it spans
// less than least_covered_part of 2W; with any poles, mostly_beyond when
// more than most_beyond_part of them lie beyond W. Covered for W not above 0
// or not finite, and for no poles.
pole_coverage check_pole_coverage(const run_poles& poles, double top, bool default_grid, double lowest, double highest);

}  // namespace quorvel_suite::dispersion
