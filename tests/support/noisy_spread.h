// The noise asymmetry measured the long way, for the tests of its model: the
// spread of V(x) - V(beta - x) over many noisy copies, relative to V(x).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The largest, over x = beta * j / 100 (j = 0..100), of the standard
// deviation over copies k = 1..copies of asymmetry(x) = V_k(x) -
// V_k(beta - x), divided by |clean(x)|. make_copy(k) makes copy k, the one
// that asymmetry then reads.
template <class MakeCopy, class Asymmetry, class Clean>
double noisy_asymmetry_spread(int copies, double beta, MakeCopy&& make_copy, Asymmetry&& asymmetry, Clean&& clean) {
  std::vector<double> sum(101, 0.0), squares(101, 0.0);
  for (int k = 1; k <= copies; ++k) {
    make_copy(k);
    for (int j = 0; j <= 100; ++j) {
      const double d = asymmetry((beta * j) / 100.0);
      sum[static_cast<std::size_t>(j)] += d;
      squares[static_cast<std::size_t>(j)] += d * d;
    }
  }
  double largest = 0.0;
  for (int j = 0; j <= 100; ++j) {
    const double mean = sum[static_cast<std::size_t>(j)] / copies;
    const double var = squares[static_cast<std::size_t>(j)] / copies - mean * mean;
    largest = std::max(largest, std::sqrt(std::max(var, 0.0)) / std::fabs(clean((beta * j) / 100.0)));
  }
  return largest;
}
