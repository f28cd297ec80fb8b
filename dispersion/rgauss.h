// rgauss: the integral of f from a to b to the relative accuracy eps, by an
// adaptive walk of 8- and 16-point Gauss-Legendre tries (24 calls of f a try).
// A try is accepted when |sum16 + sum8| * (eps / 2) >= |sum16 - sum8|; a
// sub-interval shorter than (32 * eps) * 1e-10 / (b - a), or one that can no
// longer be split, is accepted silently with its 16-point sum. Returns 0 at
// once for a == b, and the running total as soon as it is not finite (NaN or
// an infinity). rgauss records nothing itself; an integrand that records into
// d (a polint stop) and cuts it short ends the walk after that try.
//
// Integrand contract: f(double&) -> double may overwrite its argument, so
// every abscissa goes over in a scratch copy of its own; both abscissae of a
// node are formed before the first of the two calls, f(p) before f(q). An
// integrand with batch (walk.h) is given all 24 abscissae of a try at once.
#pragma once

#include <cmath>

#include <quorvel-suite/dispersion/walk.h>

namespace quorvel_suite::dispersion {

template <class F>
double rgauss(F&& f, const double& a, const double& b, const double& eps, const diagnostics& d) {
  if (b == a) return 0.0;
  const double scale = 1e-10 / (b - a);
  const double limit = (32.0 * eps) * scale;
  auto estimate = [&f](const double& centre, const double& half, double& sum8, double& sum16) {
    if constexpr (batched_integrand<F, 2 * gauss_count>) {
      auto place = [&centre](const double& u, double* x) {
        x[0] = centre + u;
        x[1] = centre - u;
      };
      auto combine = [](const double* y) { return y[0] + y[1]; };
      batched_try<2>(f, half, place, combine, sum8, sum16);
      return;
    }
    auto node = [&f, &centre](const double& u) {
      double p = centre + u;
      double q = centre - u;
      const double fp = f(p);
      const double fq = f(q);
      return fp + fq;
    };
    sum8 = gauss_sum(gauss8_first, 4, half, node);
    sum16 = gauss_sum(gauss16_first, 8, half, node);
  };
  auto accepts = [&eps](const double& sum8, const double& sum16) {
    return std::fabs(sum16 + sum8) * (eps / 2.0) >= std::fabs(sum16 - sum8);
  };
  // Signed comparison: for a > b both sides are negative and the limit is met
  // at the first rejection. A NaN counts as the limit.
  auto halves = [&limit](const double& half) { return 2.0 * half >= limit; };
  auto silently = [](const double&, const double&) {};
  return walk(a, b, estimate, accepts, halves, silently, d);
}

// For an integrand that never cuts a walk short.
template <class F>
double rgauss(F&& f, const double& a, const double& b, const double& eps) {
  const diagnostics none;
  return rgauss(f, a, b, eps, none);
}

}  // namespace quorvel_suite::dispersion
