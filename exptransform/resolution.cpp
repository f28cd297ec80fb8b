/*
 * Turns a table of rows into signed trapezoid weights once, then evaluates their exponential sum
 * and its two derivatives at a given tau from those weights alone. Input is checked only while the
 * table is built, so the later functions expect one that came from there. Where plain exponentials
 * could overflow, a common exponent is taken out and carried beside the sums.
 */
#include <quorvel-suite/exptransform/resolution.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <quorvel-suite/parallel/ordered_for.h>

namespace quorvel_suite::exptransform {

namespace {

// Below this |tau w| no exponential of the sums leaves double range.
constexpr double plain_limit = 700.0;

}  // namespace

resolution_table make_resolution(std::span<const double> w, std::span<const double> r) {
  if (w.size() != r.size())
    throw resolution_error(0, "the resolution's frequencies and values differ in length (" + std::to_string(w.size()) +
                                  " and " + std::to_string(r.size()) + ")");
  if (w.size() < 2)
    throw resolution_error(0, "the resolution has " + std::to_string(w.size()) + (w.size() == 1 ? " row" : " rows") +
                                  ": a panel needs two");
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!std::isfinite(w[i]) || !std::isfinite(r[i]))
      throw resolution_error(static_cast<std::int64_t>(i) + 1,
                             std::string("the resolution has ") +
                                 (std::isnan(w[i]) || std::isnan(r[i]) ? "a NaN" : "an infinite value") + " in row " +
                                 std::to_string(i + 1));
  }
  resolution_table t;
  const std::size_t m = w.size();
  double area = 0.0;
  for (std::size_t i = 0; i + 1 < m; ++i) area = area + ((w[i + 1] - w[i]) * ((r[i] + r[i + 1]) * 0.5));
  t.area = area;
  // The negated test refuses a NaN area too; a descending table of positive values also ends here,
  // since its widths are negative.
  if (!(area > 0.0))
    throw resolution_error(0, "the resolution's area by the trapezoid is " +
                                  std::string(area < 0.0 ? "negative" : "0") +
                                  ": it cannot be normalised to unit area");
  t.w.assign(w.begin(), w.end());
  t.a.resize(m);
  t.log_a.resize(m);
  // For rows w = -1, 0, 2 with r = 1, 2, 1 the area is 4.5, the middle half-width 0.5 + 1 = 1.5
  // and its weight 2 / 4.5 * 1.5 = 0.667.
  for (std::size_t i = 0; i < m; ++i) {
    double half = 0.0;
    if (i > 0) half += (w[i] - w[i - 1]) * 0.5;
    if (i + 1 < m) half += (w[i + 1] - w[i]) * 0.5;
    t.a[i] = (r[i] / area) * half;
    t.log_a[i] = t.a[i] == 0.0 ? -std::numeric_limits<double>::infinity() : std::log(std::fabs(t.a[i]));
    // Rows of zero weight are left out, so empty far ends do not force the scaled sums.
    if (t.a[i] != 0.0) t.widest = std::max(t.widest, std::fabs(w[i]));
  }
  return t;
}

scaled_slopes resolution_slopes(const resolution_table& r, double tau) {
  const std::size_t m = r.w.size();
  scaled_slopes s{0.0, 0.0, 0.0, 0.0, false};
  if (!(std::fabs(tau) * r.widest <= plain_limit)) {
    double top = -std::numeric_limits<double>::infinity();
    // The largest exponent becomes the scale, so no scaled term exceeds about 1 in magnitude; with
    // w = -10 and tau = 80 a plain exp(800) would overflow.
    for (std::size_t i = 0; i < m; ++i)
      if (r.a[i] != 0.0) top = std::max(top, r.log_a[i] - (r.w[i] * tau));
    s.scale = top;
    s.scaled = true;
  }
  for (std::size_t i = 0; i < m; ++i) {
    if (r.a[i] == 0.0) continue;
    // log_a has lost the sign of the weight, so copysign puts it back.
    const double term = !s.scaled ? r.a[i] * std::exp(-(r.w[i] * tau))
                                  : std::copysign(std::exp((r.log_a[i] - (r.w[i] * tau)) - s.scale), r.a[i]);
    s.f = s.f + term;
    s.d1 = s.d1 - (r.w[i] * term);
    s.d2 = s.d2 + ((r.w[i] * r.w[i]) * term);
  }
  return s;
}

double resolution_factor(const resolution_table& r, double tau) {
  const scaled_slopes s = resolution_slopes(r, tau);
  return std::exp(-s.scale) / s.f;
}

std::vector<double> resolution_factors(const resolution_table& r, const tau_grid& grid, int threads) {
  std::vector<double> g;
  g.reserve(static_cast<std::size_t>(std::max(grid.count, 0)));
  // The thread limit grows with the square root of the work: 4096 rows at 100 taus give 25, hence
  // at most 5 threads.
  const double starts = static_cast<double>(r.w.size()) * std::max(grid.count, 0) / 16384.0;
  const int worth = static_cast<int>(std::clamp(std::sqrt(starts), 1.0, 1024.0));
  parallel::ordered_for(
      std::max(grid.count, 0), std::min(std::max(threads, 1), worth),
      [&](std::int64_t j) { return resolution_factor(r, tau_at(grid, static_cast<int>(j) + 1)); },
      [&](std::int64_t, const double& x) {
        // Appending relies on the results arriving in grid order.
        g.push_back(x);
        return true;
      });
  return g;
}

}  // namespace quorvel_suite::exptransform
