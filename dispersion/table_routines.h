// General routines on tables indexed from 1 in the text (element i at
// [i - 1]): bisection and Neville's interpolation, with its two-point form.
#pragma once

#include <cmath>
#include <cstdint>

#include <quorvel-suite/dispersion/diagnostics.h>

namespace quorvel_suite::dispersion {

// Bisection in table(1..n) with no special treatment of the ends: for an
// ascending table (table(n) > table(1)) j satisfies table(j) < x <= table(j+1),
// j = 0 for x <= table(1), j = n for x > table(n); any other table counts as
// descending, table(j) >= x > table(j+1). 0 <= j <= n.
void locate(const double* table, const std::int32_t& n, const double& x, std::int32_t& j);

// Neville's scheme through (X(i), Y(i)), i = 1..n, 1 <= n <= 10, starting from
// the point nearest to t: v is the interpolated value at t, e the last
// correction added to it (not written for n = 1). Two abscissae at the same
// distance from t record the polint stop in d and return at once; an n
// outside 1..10 records a polint failure; v and e then do not matter.
void polint(const double* xa, const double* ya, const std::int32_t& n, const double& t, double& v, double& e,
            diagnostics& d);

// polint for n = 2, written out with exactly the same operations. The general
// polint serves as the reference for this form: both give the same v and e bit
// for bit and record the same stop (after which v and e do not matter).
inline void polint_pair(const double* xa, const double* ya, const double& t, double& v, double& e, diagnostics& d) {
  // |t - X(i)| equals |X(i) - t| exactly, so the distances are |left|, |right|.
  const double left = xa[0] - t;
  const double right = xa[1] - t;
  const double gap = ya[1] - ya[0];
  const double den = left - right;
  if (den == 0.0) [[unlikely]] {
    d.polint_stop();
    v = 0.0;
    e = 0.0;
    return;
  }
  const double f = gap / den;
  // Nearest point 2: the correction is Q(1), added to Y(2); otherwise (ties
  // included) nearest point 1: the correction is P(1), added to Y(1).
  // Selected by index rather than by a branch: which point is nearer changes
  // from call to call without a pattern.
  const double distances[2] = {left, right};
  const int second = std::fabs(right) < std::fabs(left);
  e = distances[second] * f;
  v = e + ya[second];
}

}  // namespace quorvel_suite::dispersion
