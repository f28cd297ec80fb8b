// The two-sided exponential transform F(tau) = integral of S(w) exp(-tau w) dw
// by the trapezoid rule over a frequency window, on the fixed tau grid.
#pragma once

namespace exptransform {

// Writes exactly ntau records "(4Es19.10E3)" to standard output: tau_j, F_j,
// the Gaussian resolution factor g_j of width fwhm, and g_j * F_j. The panel
// between rows i and i+1 (i = 1..m-1) takes part when wlo <= w(i) <= whi.
// w and see hold m values each (row i at index i-1) and are only read.
// F at one tau: the panels that take part, in increasing i, each added on its
// own to a running value that starts at 0.
double trapezoid_sum(const double* w, const double* see, int m, double wlo, double whi, double tau);

void exptrans(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
              const int& ntau, const double& fwhm);

}  // namespace exptransform
