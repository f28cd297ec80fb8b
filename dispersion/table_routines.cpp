/*
 * Bisects ordered tables and interpolates through small point sets; the two routines share no
 * state, hand their results back through references, and only the interpolation can report an
 * event.
 */
#include <quorvel-suite/dispersion/table_routines.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace quorvel_suite::dispersion {

void locate(const double* table, const std::int32_t& n, const double& x, std::int32_t& j) {
  // Positions 0 and n + 1 lie outside the table and are never read, as mid stays in 1..n. For {1,
  // 2, 4} and x = 3, mid = 2 sets lo = 2, mid = 3 sets hi = 3, and j = 2.
  std::int32_t lo = 0;
  std::int32_t hi = n + 1;
  // The direction of the table does not change inside one call.
  const bool ascending = table[n - 1] > table[0];
  while (hi - lo > 1) {
    const std::int32_t mid = (hi + lo) / 2;
    if (ascending == (x > table[mid - 1]))
      lo = mid;
    else
      hi = mid;
  }
  j = lo;
}

void polint(const double* xa, const double* ya, const std::int32_t& n, const double& t, double& v, double& e,
            diagnostics& d) {
  constexpr std::int32_t nmax = 10;
  if (n < 1 || n > nmax) {
    d.polint_failure("polint takes 1 to 10 points, not " + std::to_string(n));
    return;
  }
  // P(i) at p[i - 1], Q(i) at q_[i - 1]; X(i) at xa[i - 1], Y(i) at ya[i - 1].
  double p[nmax];
  double q_[nmax];
  std::int32_t q = 1;
  double best = std::fabs(t - xa[0]);
  for (std::int32_t i = 1; i <= n; ++i) {
    const double dist = std::fabs(t - xa[i - 1]);
    if (dist < best) {
      q = i;
      best = dist;
    }
    p[i - 1] = ya[i - 1];
    q_[i - 1] = ya[i - 1];
  }
  v = ya[q - 1];
  q = q - 1;
  for (std::int32_t r = 1; r <= n - 1; ++r) {
    // Ascending i is required: P(i + 1) must still hold the previous round's value when row i
    // reads it.
    for (std::int32_t i = 1; i <= n - r; ++i) {
      const double left = xa[i - 1] - t;
      const double right = xa[i + r - 1] - t;
      const double gap = p[i] - q_[i - 1];
      const double den = left - right;
      if (den == 0.0) {
        d.polint_stop();
        return;
      }
      const double f = gap / den;
      q_[i - 1] = right * f;
      p[i - 1] = left * f;
    }
    // Since n - r is at least 1 here, the else branch implies q >= 1, so q_[q - 1] stays in range.
    if (2 * q < n - r) {
      e = p[q];
    } else {
      e = q_[q - 1];
      q = q - 1;
    }
    v = e + v;
  }
}

}  // namespace quorvel_suite::dispersion
