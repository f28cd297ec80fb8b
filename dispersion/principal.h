// The Kramers-Kronig integrand of quorvel and its table routines. Tables are
// indexed from 1 in the text; here element i lives at [i - 1].
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "dispersion/diagnostics.h"
#include "dispersion/lookup.h"

namespace dispersion {

// The program-wide record of quorvel: the table (filled and released by the
// driver) and the current pole. The driver's own; the integrand is handed the
// table and the pole instead of reading it.
struct useless_record {
  std::int32_t anz = 0;        // number of table rows
  double w = 0.0;              // current pole position
  std::vector<double> ws;      // frequency of each row, increasing
  std::vector<double> impir;   // imaginary part at ws of the same row
};
extern useless_record useless;

// Bisection in table(1..n) with no special treatment of the ends: for an
// ascending table (table(n) > table(1)) j satisfies table(j) < x <= table(j+1),
// j = 0 for x <= table(1), j = n for x > table(n); any other table counts as
// descending, table(j) >= x > table(j+1). 0 <= j <= n.
void locate(const double* table, const std::int32_t& n, const double& x, std::int32_t& j);

// Neville's scheme through (X(i), Y(i)), i = 1..n, 1 <= n <= 10, starting from
// the point nearest to t: v is the interpolated value at t, e the last
// correction added to it (not written for n = 1). Two abscissae at the same
// distance from t record the polint stop in d and return at once; an n
// outside 1..10 records a polint failure; v and e then do not matter.
void polint(const double* xa, const double* ya, const std::int32_t& n, const double& t, double& v,
            double& e, diagnostics& d);

// polint for n = 2, written out with exactly the same operations.
inline void polint_pair(const double* xa, const double* ya, const double& t, double& v, double& e,
                        diagnostics& d) {
  // |t - X(i)| equals |X(i) - t| exactly, so the distances are |left|, |right|.
  const double left = xa[0] - t;
  const double right = xa[1] - t;
  const double gap = ya[1] - ya[0];
  const double den = left - right;
  if (den == 0.0) [[unlikely]] {
    d.polint_stop();
    v = 0.0;
    e = 0.0;
    return;
  }
  const double f = gap / den;
  // Nearest point 2: the correction is Q(1), added to Y(2); otherwise (ties
  // included) nearest point 1: the correction is P(1), added to Y(1).
  // Selected by index rather than by a branch: which point is nearer changes
  // from call to call without a pattern.
  const double distances[2] = {left, right};
  const int second = std::fabs(right) < std::fabs(left);
  e = distances[second] * f;
  v = e + ya[second];
}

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
