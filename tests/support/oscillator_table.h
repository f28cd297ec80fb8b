// The table of quorvel's example, generated as examples/gen_test_dat.py writes
// it (the same binary64 values as columns 2 and 5 of examples/test.dat): one
// damped oscillator, w0 = 2, gamma = 0.5, wp^2 = 2.25, tabulated from 0 to 10.
#pragma once

#include <vector>

namespace oscillator {

inline constexpr double w0 = 2.0, gamma = 0.5, wp2 = 2.25;

// chi'(w), the closed-form partner of chi''.
inline double chi1(double w) {
  const double detuning = w0 * w0 - w * w;
  return wp2 * detuning / (detuning * detuning + (gamma * w) * (gamma * w));
}

// chi''(w), in the operations of the generator.
template <class Real>
Real chi2(Real w) {
  const Real detuning = w0 * w0 - w * w;
  return wp2 * gamma * w / (detuning * detuning + (gamma * w) * (gamma * w));
}

// Rows w = i / rows_per_unit, i = 0 .. 10 rows_per_unit; 400 gives the example.
struct table {
  std::vector<double> ws;
  std::vector<double> impir;
};
inline table tabulated(int rows_per_unit) {
  table t;
  for (int i = 0; i <= 10 * rows_per_unit; ++i) {
    const double w = i / static_cast<double>(rows_per_unit);
    t.ws.push_back(w);
    t.impir.push_back(chi2(w));
  }
  return t;
}

// The pole of row i of quorvel's output, formed as the program forms it.
inline double pole(int i) { return static_cast<double>(i - 1) * ((8.0 - (-8.0)) / 6000) + (-8.0); }

}  // namespace oscillator
