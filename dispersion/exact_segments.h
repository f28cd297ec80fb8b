// The nodes of an exact_table walked in order as the segments between them,
// each with the slope the nodes hold on it: for sums taken by parts over the
// segments, where the changes of slope of a narrow resonance, large and of
// either sign, would cancel.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include <quorvel-suite/dispersion/exact.h>

namespace quorvel_suite::dispersion {

// a + b as the rounded sum s and its rounding error e, s + e = a + b exactly.
inline void two_sum(const double a, const double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// A slope held as hi + lo, to about 2^-106 of it, through additions.
struct held_slope {
  double hi = 0.0, lo = 0.0;
  void set(const double b) {
    hi = b;
    lo = 0.0;
  }
  void add(const double x) {
    double s = 0.0, f = 0.0;
    two_sum(hi, x, s, f);
    const double l = lo + f;
    hi = s + l;
    lo = l - (hi - s);
  }
  void negate() {
    hi = -hi;
    lo = -lo;
  }
  // The change that brings it to b, rounded once, and added to it: taken
  // against the slope held rather than against the slope before, the
  // rounding of one change is made good by the next.
  double change_to(const double b) {
    double t = 0.0, e = 0.0;
    two_sum(b, -hi, t, e);
    const double change = t + (e - lo);
    add(change);
    return change;
  }
};

// Whether the nodes of one list are finite, at z >= 0 and increasing.
inline bool ordered_nodes(const std::vector<double>& z, const std::vector<double>& b, const std::vector<double>* j) {
  if (b.size() != z.size() || (j != nullptr && j->size() != z.size())) return false;
  for (std::size_t k = 0; k < z.size(); ++k) {
    if (!(std::isfinite(z[k]) && std::isfinite(b[k]) && z[k] >= 0.0) || (k > 0 && !(z[k - 1] < z[k]))) return false;
    if (j != nullptr && !std::isfinite((*j)[k])) return false;
  }
  return true;
}

// Whether each_segment can walk the table: both lists of nodes ordered.
inline bool segments_apply(const exact_table& t) {
  return ordered_nodes(t.kink_z, t.kink_b, nullptr) && ordered_nodes(t.jump_z, t.jump_b, &t.jump_j);
}

// Calls f(z0, z, slope, jump, index) for every node z (kinks and jumps
// merged in increasing z; index into the jump list or the kink list),
// z0 the node before it (0 for the first), slope that of [z0, z] as the
// nodes hold it (a held_slope): the slope is 0 beyond the last node, and
// each node changes it by its B. For a table that segments_apply to.
template <class F>
void each_segment(const exact_table& t, F&& f) {
  held_slope slope;  // first the sum of every change of slope, then the slope of the segment
  for (const double b : t.kink_b) slope.add(b);
  for (const double b : t.jump_b) slope.add(b);
  slope.negate();
  const std::size_t kinks = t.kink_z.size(), jumps = t.jump_z.size();
  double z0 = 0.0;
  std::size_t k = 0, j = 0;
  while (k < kinks || j < jumps) {
    const bool jump = k == kinks || (j < jumps && t.jump_z[j] < t.kink_z[k]);
    const std::size_t i = jump ? j++ : k++;
    const double z = jump ? t.jump_z[i] : t.kink_z[i];
    f(z0, z, static_cast<const held_slope&>(slope), jump, i);
    slope.add(jump ? t.jump_b[i] : t.kink_b[i]);
    z0 = z;
  }
}

}  // namespace quorvel_suite::dispersion
