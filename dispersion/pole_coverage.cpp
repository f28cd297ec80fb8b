/*
 * Tests the default grid's span before counting poles, so narrow_grid wins when both findings
 * apply.
 */
#include <quorvel-suite/dispersion/pole_coverage.h>

#include <cmath>

namespace quorvel_suite::dispersion {

pole_coverage check_pole_coverage(const run_poles& poles, double top, bool default_grid, double lowest,
                                  double highest) {
  pole_coverage c;
  // Written as a negation so that a NaN top returns covered too.
  if (!(top > 0.0) || !std::isfinite(top) || poles.count() == 0) return c;
  if (default_grid && highest - lowest < least_covered_part * (2.0 * top)) {
    c.kind = pole_coverage::narrow_grid;
    return c;
  }
  std::int64_t beyond = 0;
  for (std::int64_t i = 1; i <= poles.count(); ++i)
    if (std::fabs(poles(i)) > top) ++beyond;
  // Strictly more than half: 2 of 4 poles beyond stay covered, 3 of 4 do not.
  if (static_cast<double>(beyond) > most_beyond_part * static_cast<double>(poles.count())) {
    c.kind = pole_coverage::mostly_beyond;
    c.beyond = beyond;
  }
  return c;
}

}  // namespace quorvel_suite::dispersion
