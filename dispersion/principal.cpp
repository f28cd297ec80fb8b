#include "dispersion/principal.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "recordio/units.h"

namespace dispersion {

useless_record useless;

void locate(const double* table, const std::int32_t& n, const double& x, std::int32_t& j) {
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

void polint(const double* xa, const double* ya, const std::int32_t& n, const double& t, double& v,
            double& e) {
  constexpr std::int32_t nmax = 10;
  if (n < 1 || n > nmax)
    recordio::fail_run("polint takes 1 to 10 points, not " + std::to_string(n));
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
    for (std::int32_t i = 1; i <= n - r; ++i) {
      const double left = xa[i - 1] - t;
      const double right = xa[i + r - 1] - t;
      const double gap = p[i] - q_[i - 1];
      const double den = left - right;
      if (den == 0.0) recordio::stop_run("failure in polint");
      const double f = gap / den;
      q_[i - 1] = right * f;
      p[i - 1] = left * f;
    }
    if (2 * q < n - r) {
      e = p[q];
    } else {
      e = q_[q - 1];
      q = q - 1;
    }
    v = e + v;
  }
}

void polint_pair(const double* xa, const double* ya, const double& t, double& v, double& e) {
  // |t - X(i)| equals |X(i) - t| exactly, so the distances are |left|, |right|.
  const double left = xa[0] - t;
  const double right = xa[1] - t;
  const double gap = ya[1] - ya[0];
  const double den = left - right;
  if (den == 0.0) recordio::stop_run("failure in polint");
  const double f = gap / den;
  if (std::fabs(right) < std::fabs(left)) {
    // Nearest point 2: the correction is Q(1), added to Y(2).
    e = right * f;
    v = e + ya[1];
  } else {
    // Nearest point 1 (ties included): the correction is P(1), added to Y(1).
    e = left * f;
    v = e + ya[0];
  }
}

double principal(double& x) {
  constexpr std::int32_t m = 2;
  const double s = std::signbit(x) ? -1.0 : 1.0;
  x = std::fabs(x);
  const std::int32_t anz = useless.anz;
  std::int32_t j;
  locate(useless.ws.data(), anz, x, j);
  const std::int32_t k = std::min(std::max(j - (m - 1) / 2, std::int32_t{1}), anz + 1 - m);
  double v;
  double e;
  polint_pair(&useless.ws[k - 1], &useless.impir[k - 1], x, v, e);
  return (v * s) / (useless.w - x * s);
}

}  // namespace dispersion
