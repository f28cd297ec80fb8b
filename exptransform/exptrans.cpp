#include "exptransform/exptrans.h"

#include <cmath>

#include "recordio/es_field.h"
#include "recordio/units.h"

namespace exptransform {

namespace {

// Binary32 roundings of 0.01, 0.3 and sqrt(ln 2), widened to binary64.
constexpr double tau_step = static_cast<double>(0.01f);
constexpr double tau_offset = static_cast<double>(0.3f);
constexpr double sqrt_ln2 = static_cast<double>(0.8325546111576977f);

static_assert(tau_step == 0.009999999776482582);
static_assert(tau_offset == 0.30000001192092896);
static_assert(sqrt_ln2 == 0.8325546383857727);

}  // namespace

// The exponential of a panel's right end is carried to the next panel when
// that one takes part too (same argument, same value).
double trapezoid_sum(const double* w, const double* see, int m, double wlo, double whi, double tau) {
  double ft = 0.0;
  double carried = 0.0;
  bool have_carried = false;
  for (int i = 0; i + 1 < m; ++i) {
    if (!(wlo <= w[i] && w[i] <= whi)) {
      have_carried = false;
      continue;
    }
    const double e1 = have_carried ? carried : std::exp(-(w[i] * tau));
    const double e2 = std::exp(-(w[i + 1] * tau));
    const double s = (see[i] * e1) + (see[i + 1] * e2);
    const double h = s * 0.5;
    ft = ft + ((w[i + 1] - w[i]) * h);
    carried = e2;
    have_carried = true;
  }
  return ft;
}

void exptrans(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
              const int& ntau, const double& fwhm) {
  const double c = (fwhm / 2.0) / sqrt_ln2;
  // The squares are exact products: a library power function need not be
  // correctly rounded at every optimisation level.
  const double c2 = c * c;

  // Each row is written before the next tau is summed, so one row of tau and
  // F is all the kernel keeps.
  for (int j = 1; j <= ntau; ++j) {
    const double tau = (static_cast<double>(j) * tau_step) - tau_offset;
    const double ft = trapezoid_sum(w, see, m, wlo, whi, tau);
    const double g = std::exp(-(c2 * ((tau * tau) * 0.25)));
    recordio::write_formatted(recordio::stdout_unit, "(4Es19.10E3)", {tau, ft, g, g * ft});
  }
}

}  // namespace exptransform
