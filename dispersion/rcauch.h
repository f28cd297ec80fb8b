// rcauch: the Cauchy principal value of the integral of f from a to b, f having
// a simple pole at s. The interval from the pole to the nearer end is folded
// onto its mirror image (r104f1) so that the singular parts cancel; the rest
// of the range goes to rgauss. A pole on an end records the end-point event
// (a, b, s) in d and gives 0 without calling f; a pole outside the range gives
// rgauss over [a, b].
//
// r104f1: the integral of f(s + t) + f(s - t) for t from a to b (48 calls of f
// a try). A try is accepted when (1 + |sum16|) * eps >= |sum16 - sum8|; a
// sub-interval whose half-length no longer moves 1 + |1e-6 / (b - a) * half|
// off 1, or that can no longer be split, records one accuracy event in d
// (lo, centre, s) and is accepted with its 16-point sum. Returns 0 for a == b,
// and the running total as soon as it is not finite (after at most one event).
//
// Both follow the integrand contract of rgauss: scratch copies, all abscissae
// of a node formed before the first call, calls in the order written (an
// integrand with batch is given all 48 abscissae of a try at once). Neither
// writes anything: what happened is in d, in the order it happened, and a walk
// ends after the try in which the integrand cut d short.
#pragma once

#include <algorithm>
#include <cmath>

#include <quorvel-suite/dispersion/diagnostics.h>
#include <quorvel-suite/dispersion/rgauss.h>
#include <quorvel-suite/dispersion/walk.h>

namespace quorvel_suite::dispersion {

template <class F>
double r104f1(F&& f, const double& a, const double& b, const double& s, const double& eps, diagnostics& d) {
  if (b == a) return 0.0;
  const double scale = 1e-6 / (b - a);
  auto estimate = [&f, &s](const double& centre, const double& half, double& sum8, double& sum16) {
    const double sp = s + centre;
    const double sm = s - centre;
    if constexpr (batched_integrand<F, 4 * gauss_count>) {
      auto place = [&sp, &sm](const double& u, double* x) {
        x[0] = sp + u;
        x[1] = sm - u;
        x[2] = sp - u;
        x[3] = sm + u;
      };
      auto combine = [](const double* y) { return (y[0] + y[1]) + (y[2] + y[3]); };
      batched_try<4>(f, half, place, combine, sum8, sum16);
      return;
    }
    auto node = [&f, &sp, &sm](const double& u) {
      double p1 = sp + u;
      double p2 = sm - u;
      double p3 = sp - u;
      double p4 = sm + u;
      const double f1 = f(p1);
      const double f2 = f(p2);
      const double f3 = f(p3);
      const double f4 = f(p4);
      return (f1 + f2) + (f3 + f4);
    };
    sum8 = gauss_sum(gauss8_first, 4, half, node);
    sum16 = gauss_sum(gauss16_first, 8, half, node);
  };
  auto accepts = [&eps](const double& sum8, const double& sum16) {
    return (1.0 + std::fabs(sum16)) * eps >= std::fabs(sum16 - sum8);
  };
  // 1 + |scale * half| still differs from 1 (a NaN differs too).
  auto halves = [&scale](const double& half) { return 1.0 + std::fabs(scale * half) != 1.0; };
  auto record = [&s, &d](const double& lo, const double& centre) { d.accuracy(lo, centre, s); };
  return walk(a, b, estimate, accepts, halves, record, d);
}

template <class F>
double rcauch(F&& f, const double& a, const double& b, const double& s, const double& eps, diagnostics& d) {
  if (s == a || s == b) {
    d.end_point(a, b, s);
    return 0.0;
  }
  if (std::min(a, b) > s || s > std::max(a, b)) return rgauss(f, a, b, eps, d);
  const double zero = 0.0;
  const double mid = 0.5 * (a + b);
  double outer;
  double folded;
  if (s <= mid) {
    const double dist = s - a;
    const double e = (s + s) - a;
    outer = rgauss(f, e, b, eps, d);
    if (d.cut) return outer;
    folded = r104f1(f, zero, dist, s, eps, d);
  } else {
    const double dist = b - s;
    const double e = (s + s) - b;
    outer = rgauss(f, a, e, eps, d);
    if (d.cut) return outer;
    folded = r104f1(f, zero, dist, s, eps, d);
  }
  return folded + outer;
}

}  // namespace quorvel_suite::dispersion
