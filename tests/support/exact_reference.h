// A reference for the exact transform, straight from the rows: the closed
// form of each segment of the interpolant (linear between rows, the first
// pair extended down to 0, odd in x, 0 beyond W), summed by parts over the
// segments in long double with compensation, each logarithm of a ratio of
// close distances by log1p. Independent of prepare_exact's nodes and of the
// binary64 sums; slow (two logarithms per row and pole).
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace exact_reference {

struct result {
  long double value = 0.0L;  // -(1/pi) times the principal value
  // 1e-15 of this is the rounding allowed beside 1e-13 of the largest
  // value: -(1/pi) times the sum over the nodes z (and -z) of
  // |(J + B (w - z)) ln|w - z||, the terms of the summation by parts.
  long double magnitude = 0.0L;
};

namespace detail {

struct compensated {
  long double sum = 0.0L, error = 0.0L;
  void add(long double x) {
    const long double t = sum + x;
    error += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }
  long double value() const { return sum + error; }
};

inline long double xlog(long double u) { return u == 0.0L ? 0.0L : u * std::log(std::fabs(u)); }

// K(u0 + h) - K(u0), K(u) = u ln|u|.
inline long double step(long double u0, long double h) {
  const long double u1 = u0 + h;
  if (u0 == 0.0L || u1 == 0.0L) return xlog(u1) - xlog(u0);
  const long double x = h / u0;
  if (std::fabs(x) < 0.5L) return h * std::log(std::fabs(u0)) + u1 * std::log1p(x);
  return xlog(u1) - xlog(u0);
}

}  // namespace detail

// For a table with at least two rows, non-decreasing frequencies, W > 0 and
// finite values, and a pole that is not an end of the range or on a jump.
inline result at(const std::vector<double>& ws, const std::vector<double>& impir, double wd) {
  const long double w = wd;
  struct node {
    long double z, b, j;  // change of slope and jump at z
  };
  std::vector<node> nodes;
  std::vector<long double> slopes;  // of the segment that ends at each node
  bool started = false;
  long double last_b = 0.0L, last_v = 0.0L, slope_sum = 0.0L;
  for (std::size_t i = 1; i < ws.size(); ++i) {
    const long double x0 = ws[i - 1], x1 = ws[i], y0 = impir[i - 1], y1 = impir[i];
    if (x0 == x1 || x1 <= 0.0L) continue;
    const long double b = (y1 - y0) / (x1 - x0);
    long double lo = x0;
    if (!started) {
      lo = 0.0L;
      nodes.push_back({0.0L, 0.0L, x0 == 0.0L ? y0 : y0 - b * x0});
      started = true;
    } else {
      nodes.push_back({x0, b - last_b, y0 - last_v});
    }
    slopes.push_back(b);
    slope_sum += b * (x1 - lo);
    last_b = b;
    last_v = y1;
  }
  nodes.push_back({static_cast<long double>(ws.back()), -last_b, -last_v});
  detail::compensated sum;
  result r;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const node& n = nodes[k];
    const long double d1 = w - n.z, d2 = w + n.z;
    const long double l1 = d1 == 0.0L ? 0.0L : std::log(std::fabs(d1)),
                      l2 = d2 == 0.0L ? 0.0L : std::log(std::fabs(d2));
    if (n.j != 0.0L) sum.add(n.j * (l1 + l2));
    r.magnitude += std::fabs(n.j * l1 + n.b * d1 * l1) + (n.z == 0.0L ? 0.0L : std::fabs(n.j * l2 - n.b * d2 * l2));
    if (k + 1 < nodes.size()) {
      // The segment [z, z'] with its slope: -(s (F(z') - F(z))), F(z) = K(w - z) - K(w + z).
      const long double h = nodes[k + 1].z - n.z;
      sum.add(-(slopes[k] * (detail::step(d1, -h) - detail::step(d2, h))));
    }
  }
  const long double pi = std::numbers::pi_v<long double>;
  r.value = -((sum.value() - 2.0L * slope_sum) / pi);
  r.magnitude /= pi;
  return r;
}

}  // namespace exact_reference
