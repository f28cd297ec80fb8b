// The Kramers-Kronig integrand of quorvel: the table as it reads it, and the
// interpolated table divided by the distance to the pole.
#pragma once

#include <cmath>
#include <cstdint>

#include "dispersion/diagnostics.h"
#include "dispersion/lookup.h"
#include "dispersion/table_routines.h"
#include "dispersion/useless.h"

namespace dispersion {

// The table as the integrand reads it: anz rows of ws and impir (borrowed,
// they must outlive it) and the lookup built once for it.
struct spectrum {
  spectrum(const double* ws_, const double* impir_, std::int32_t anz_)
      : ws(ws_), impir(impir_), anz(anz_), index(ws_, anz_) {}
  explicit spectrum(const useless_record& u) : spectrum(u.ws.data(), u.impir.data(), u.anz) {}
  const double* ws;
  const double* impir;
  std::int32_t anz;
  bucket_index index;  // used where it is usable, the bisection elsewhere

  // locate(ws, anz, x, j), by the faster route where the table allows.
  std::int32_t bracket(const double& x) const {
    if (index.usable()) return index.find(x);
    std::int32_t j;
    locate(ws, anz, x, j);
    return j;
  }
};

// g(x) / (w - x) for the pole w, where g is the table interpolated linearly
// between neighbouring rows (extended by the first or last pair outside them)
// and odd in x. Needs anz >= 2. Overwrites x with |x|. A polint stop goes to d.
inline double principal(double& x, const spectrum& t, const double& w, diagnostics& d) {
  constexpr std::int32_t m = 2;
  const double s = std::copysign(1.0, x);  // -1.0 for a negative zero too
  x = std::fabs(x);
  const std::int32_t j = t.bracket(x);
  const std::int32_t lower = j - (m - 1) / 2;
  const std::int32_t above_one = lower > 1 ? lower : 1;
  const std::int32_t k = above_one < t.anz + 1 - m ? above_one : t.anz + 1 - m;
  double v;
  double e;
  polint_pair(&t.ws[k - 1], &t.impir[k - 1], x, v, e, d);
  return (v * s) / (w - x * s);
}

// principal as the integrand of one pole: the table, the pole and the
// diagnostics of that pole.
struct pole_integrand {
  const spectrum& t;
  const double& w;
  diagnostics& d;
  double operator()(double& x) const { return principal(x, t, w, d); }
};

}  // namespace dispersion
