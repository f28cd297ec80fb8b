// The Kramers-Kronig integrand of quorvel and its table routines. Tables are
// indexed from 1 in the text; here element i lives at [i - 1].
#pragma once

#include <cstdint>
#include <vector>

namespace dispersion {

// The program-wide record of quorvel: the table (filled and released by the
// driver) and the current pole, read by principal on every call.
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
// distance from t end the run with the stop "failure in polint"; an n outside
// 1..10 ends it through fail_run.
void polint(const double* xa, const double* ya, const std::int32_t& n, const double& t, double& v,
            double& e);

// polint for n = 2, written out with exactly the same operations.
void polint_pair(const double* xa, const double* ya, const double& t, double& v, double& e);

// g(x) / (w - x) for the pole w of useless, where g is the table interpolated
// linearly between neighbouring rows (extended by the first or last pair
// outside them) and odd in x. Needs anz >= 2. Overwrites x with |x|.
double principal(double& x);

}  // namespace dispersion
