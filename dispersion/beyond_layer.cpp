/*
 * Adds the tail and anchor terms to pole values, treating ±W apart because the tail's transform
 * can be infinite there.
 */
#include <quorvel-suite/dispersion/beyond_layer.h>

#include <cmath>

namespace quorvel_suite::dispersion {

namespace {

bool on_end(const beyond_table& b, const double& w) { return std::fabs(w) == b.top; }

}  // namespace

double beyond_layer::value(const double& w, const double& v) const {
  if (!on) return v;
  // top_value already holds the tail, so only the polynomial is added.
  if (on_end(printed, w)) return exact_mode && printed.tail ? top_value + printed.polynomial(w) : v;
  return printed.on(v, w);
}

double beyond_layer::checked_value(const double& w, const double& x) const {
  if (!on || on_end(checked, w)) return x;
  return checked.on(x, w);
}

double beyond_layer::added(const double& w) const {
  if (!on) return 0.0;
  if (on_end(printed, w)) return value(w, 0.0);
  // Summed here because printed.on returns x itself at a fitted anchor.
  return (0.0 + printed.tail_at(w)) + printed.polynomial(w);
}

}  // namespace quorvel_suite::dispersion
