// The piecewise walk shared by rgauss and r104f1: from a to b, each piece first
// tries everything that is left of the range and halves its upper end until a
// try is accepted; the total adds the accepted 16-point sums in walk order.
// Memory is constant: no list of pending sub-intervals is kept.
#pragma once

#include <cmath>
#include <type_traits>

#include <quorvel-suite/dispersion/diagnostics.h>
#include <quorvel-suite/dispersion/gauss_table.h>

namespace quorvel_suite::dispersion {

// True when `centre` lies strictly between the ends `lo` and `hi` (in either
// order), so that halving [lo, hi] at it makes progress. False for a
// sub-interval one binary64 spacing long and for any NaN.
inline bool splits_at(const double& lo, const double& centre, const double& hi) {
  return (lo < centre && centre < hi) || (hi < centre && centre < lo);
}

// One Gauss estimate over the table entries first .. first + count - 1, in
// table order: acc <- acc + w(i) * node(u) with u = x(i) * half, then acc * half.
// `node(u)` evaluates the integrand at the abscissae of one node and returns
// their sum, grouped as its walk requires.
template <class Node>
inline double gauss_sum(const int first, const int count, const double& half, Node&& node) {
  double acc = 0.0;
  for (int i = first; i < first + count; ++i) {
    const double u = gauss_x[i] * half;
    acc = acc + gauss_w[i] * node(u);
  }
  return acc * half;
}

// An integrand that can also take all N abscissae of a try at once:
// f.batch(x, y) leaves in y[i] what f(x[i]) would return, the calls made in
// index order, with the same events; x is scratch it may overwrite.
template <class F, int N>
concept batched_integrand = requires(const std::remove_cvref_t<F>& f, double (&x)[N], double (&y)[N]) {
  f.batch(x, y);
};

// One try through f.batch: the same sums as gauss_sum over the 8-point and
// then the 16-point rule with a node that calls f per_node times. place(u, p)
// writes the per_node abscissae of the node at offset u to p[0..per_node) in
// the order the node would call f; combine(y) adds a node's per_node values as
// that node groups them. All abscissae go to f at once, before any addition.
template <int per_node, class F, class Place, class Combine>
inline void batched_try(F&& f, const double& half, Place&& place, Combine&& combine, double& sum8, double& sum16) {
  static_assert(gauss8_first == 0 && gauss16_first == 4 && gauss_count == 12,
                "the 8-point nodes come first, the 16-point nodes right after them");
  constexpr int n = per_node * gauss_count;
  double x[n];
  double y[n];
  for (int i = 0; i < gauss_count; ++i) place(gauss_x[i] * half, &x[per_node * i]);
  f.batch(x, y);
  const double* next = y;
  auto node = [&next, &combine](const double&) {
    const double value = combine(next);
    next += per_node;
    return value;
  };
  sum8 = gauss_sum(gauss8_first, 4, half, node);
  sum16 = gauss_sum(gauss16_first, 8, half, node);
}

// Walks [a, b] (a != b, not checked here). For each try on [lo, hi]:
// centre = 0.5 * (lo + hi), half = 0.5 * (hi - lo); estimate(centre, half,
// sum8, sum16) forms the two sums; accepts(sum8, sum16) is the test; on a
// rejection, halves(half) says whether the halving limit still allows a split.
// A try that fails its test at the limit, or on a sub-interval that can no
// longer be split, is accepted with its 16-point sum after at_limit(lo, centre).
// The walk ends when a piece ends on b exactly, or as soon as the total is
// not finite (NaN or an infinity, which no later piece could make finite
// again), or right after a try during which the integrand cut d short.
template <class Estimate, class Accepts, class Halves, class AtLimit>
inline double walk(const double& a, const double& b, Estimate&& estimate, Accepts&& accepts, Halves&& halves,
                   AtLimit&& at_limit, const diagnostics& d) {
  double total = 0.0;
  double hi = a;
  for (;;) {
    const double lo = hi;
    hi = b;
    double sum16 = 0.0;
    for (;;) {
      const double centre = 0.5 * (lo + hi);
      const double half = 0.5 * (hi - lo);
      double sum8 = 0.0;
      estimate(centre, half, sum8, sum16);
      if (d.cut) return total;
      if (accepts(sum8, sum16)) break;
      if (halves(half) && splits_at(lo, centre, hi)) {
        hi = centre;
        continue;
      }
      at_limit(lo, centre);
      break;
    }
    total = total + sum16;
    if (!std::isfinite(total)) return total;
    if (hi == b) return total;
  }
}

}  // namespace quorvel_suite::dispersion
