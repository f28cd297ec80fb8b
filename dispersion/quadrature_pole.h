// One pole of quorvel's default mode: the principal value r over [-W, W]
// (W the last frequency of the table) by rcauch with the pole integrand, and
// what happened on the way, in order; a failure to obtain memory for an event
// becomes the cut `out_of_memory`. The printed value is -(r / pi).
#pragma once

#include <numbers>

#include <quorvel-suite/dispersion/diagnostics.h>
#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/dispersion/rcauch.h>

namespace quorvel_suite::dispersion {

struct pole_result {
  double r = 0.0;
  diagnostics d;
};

// The value printed for the principal value r: -(r / pi).
inline double kk_value(const double& r) {
  constexpr double pi = std::numbers::pi;
  return -(r / pi);
}

inline pole_result quadrature_pole(const spectrum& table, const double& w, const double& accuracy) {
  pole_result out;
  const double& top = table.ws[table.anz - 1];
  const double a = -top;
  const pole_integrand f{table, w, out.d};
  out.r = guarded(out.d, [&] { return rcauch(f, a, top, w, accuracy, out.d); });
  return out;
}

}  // namespace quorvel_suite::dispersion
