// Spectra in detailed balance made of Gaussian lines, broadened by
// resolutions made of Gaussians, in closed form: the convolution of two
// Gaussians is a Gaussian, so S broadened by R is again a sum of lines.
#pragma once

#include <cmath>
#include <vector>

namespace probe::lines {

inline const double pi = std::acos(-1.0);

// A Gaussian component: weight, centre and standard deviation.
struct gaussian {
  double weight, centre, sd;
  double at(double w) const {
    const double z = (w - centre) / sd;
    return weight * std::exp(-0.5 * z * z) / (sd * std::sqrt(2.0 * pi));
  }
};

// The lines of a spectrum in balance at beta: a symmetric line of width s,
// exp(beta w / 2) exp(-w^2 / (2 s^2)), is a Gaussian of centre beta s^2 / 2
// and weight sqrt(2 pi) s exp(beta^2 s^2 / 8); a pair at +-p as well.
inline std::vector<gaussian> balanced_lines(double beta, double s, double p) {
  std::vector<gaussian> lines;
  for (const double c : {0.0, p, -p}) {
    if (c != 0.0 && p == 0.0) continue;
    const double weight = std::sqrt(2.0 * pi) * s * std::exp(beta * c / 2.0 + beta * beta * s * s / 8.0);
    lines.push_back({weight * (c == 0.0 ? 1.0 : 0.4), c + beta * s * s / 2.0, s});
  }
  return lines;
}

// The lines convolved with the resolution's components.
inline std::vector<gaussian> broadened(const std::vector<gaussian>& lines, const std::vector<gaussian>& r) {
  std::vector<gaussian> out;
  for (const gaussian& a : lines)
    for (const gaussian& b : r)
      out.push_back({a.weight * b.weight, a.centre + b.centre, std::sqrt(a.sd * a.sd + b.sd * b.sd)});
  return out;
}

struct table {
  std::vector<double> w, s;
  int m() const { return static_cast<int>(w.size()); }
};

inline table tabulate(const std::vector<gaussian>& g, double lo, double hi, double step) {
  table t;
  const int n = static_cast<int>(std::lround((hi - lo) / step));
  for (int i = 0; i <= n; ++i) {
    const double w = lo + step * i;
    double s = 0.0;
    for (const gaussian& x : g) s += x.at(w);
    t.w.push_back(w);
    t.s.push_back(s);
  }
  return t;
}

}  // namespace probe::lines
