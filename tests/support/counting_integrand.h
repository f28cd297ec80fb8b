// A test integrand that records every abscissa it is handed, for the tests of
// the quadrature walks: call counts, call order and the integrand contract.
#pragma once

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

namespace probe {

// Evaluates g at every abscissa and records it; throws once it has been called
// more than `cap` times, so that a walk that would never end fails its test
// instead of hanging it. With `scribble` set it overwrites its argument with
// NaN after use, as the integrand contract allows.
template <class G>
struct counting {
  counting(G g_, std::size_t cap_) : g(g_), cap(cap_) {}
  G g;
  std::size_t cap;
  bool scribble = false;
  std::vector<double> seen;
  double operator()(double& x) {
    if (seen.size() >= cap) throw std::runtime_error("integrand called too often");
    seen.push_back(x);
    const double r = g(x);
    if (scribble) x = std::numeric_limits<double>::quiet_NaN();
    return r;
  }
};

template <class G>
counting<G> count(G g, std::size_t cap = 1000000) {
  return counting<G>(g, cap);
}

}  // namespace probe
