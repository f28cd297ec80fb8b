// What the table leaves out beyond its last frequency W, put back into the
// Kramers-Kronig transform K(w) of the interpolated table as a separate layer
// on its values:
// - a power-law tail: chi''(x) = chi''(W) (W / x)^p for x > W (odd in x), whose
//   transform T(w) is added at every pole (the principal value for |w| > W);
// - anchors: values x_i of chi' known at a few poles w_i (|w_i| < W, distinct
//   in |w_i|, at most most_anchors); the multiply subtractive transform is
//   K(w) + T(w) + P(w^2), P the polynomial of degree n - 1 in w^2 that makes it
//   equal x_i at w_i.
// The sign and scale are those of the transform: -(1/pi) P int g(x)/(w - x) dx
// = (2/pi) P int_0^inf x g(x)/(x^2 - w^2) dx. No state, no output.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quorvel_suite::dispersion {

inline constexpr std::size_t most_anchors = 8;
// The steepest tail: chi'' falling as (W/x)^100 is gone within a few percent
// of W, which no table resolves as a power law.
inline constexpr double steepest_tail = 100.0;

struct anchor {
  double w = 0.0;  // the pole
  double x = 0.0;  // chi'(w), in the unit of chi''
};

// The tail's exponent: none, a given p > 0, or fitted to the table's last rows.
enum class tail_kind { none, power, fit };

struct beyond_options {
  std::vector<anchor> anchors;
  tail_kind tail = tail_kind::none;
  double p = 0.0;  // for tail_kind::power
  bool any() const { return !anchors.empty() || tail != tail_kind::none; }
};

// The rows tail_kind::fit takes: the last 5% of the table, at least 10.
std::size_t tail_fit_rows(std::size_t rows);

// What is wrong with the anchors as given (before any table is read): more
// than most_anchors, a pole or a value that is not finite, two poles at one
// |w|; the text names the anchor at fault (from 1, with its pole). Empty when
// nothing is.
std::string anchors_problem(std::span<const anchor> anchors);

// The layer for one table, made by make_beyond; the anchors' shifts are set
// by fit_anchors once K is known at the anchors.
struct beyond_table {
  double top = 0.0;  // W
  bool tail = false;
  double p = 0.0;            // the exponent, given or fitted
  double chi_top = 0.0;      // chi''(W) as the table is interpolated there
  std::size_t fit_rows = 0;  // rows of the fit (tail_kind::fit), else 0
  double fit_from = 0.0;     // the frequencies of the first and last of them
  double fit_to = 0.0;
  double g2 = 0.0;  // the tail's integral at (w/W)^2 = 2, which poles beyond 2W use
  std::vector<anchor> anchors;
  std::vector<double> shifts;  // x_i - (K(w_i) + T(w_i)), once fitted

  // T(w): the transform of the tail at w; 0 without a tail. Infinite (the sign
  // of chi''(W)) at |w| = W, where it diverges as -chi''(W)/pi ln|W - |w||.
  double tail_at(const double& w) const;
  // P(w^2), 0 without anchors; exactly shifts[i] at w = +-anchors[i].w.
  double polynomial(const double& w) const;
  // K(w) = k with the layer: (k + tail_at(w)) + polynomial(w); at the
  // anchors themselves (w = +-anchors[i].w, once fitted) their value x, which
  // the sum meets only to the rounding of K: a K summed with other poles
  // (the exact transform's tree) or at -w (the quadrature is not symmetric to
  // its last bits) is not bit for bit the K the shifts were fitted to.
  double on(const double& k, const double& w) const;
};

// The layer for the table (ws ascending, ws.back() = W > 0, as the exact
// transform needs it). Throws std::invalid_argument for an anchor with
// |w| >= W (naming it), a given p that is not above 0 or above steepest_tail,
// and a tail that cannot be fitted: fewer than 10 rows, rows of the fit that
// are not all of one sign and above 0 in both columns, or a fitted p that is
// not above 0 or above steepest_tail (the text says why).
beyond_table make_beyond(const beyond_options& options, std::span<const double> ws, std::span<const double> impir);

// Sets the shifts from k[i], the transform of the table (without the tail)
// at anchors[i].w, computed the way the values it is added to are. Throws
// std::invalid_argument naming the first anchor whose k is not finite (a
// jump of the interpolated table there).
void fit_anchors(beyond_table& b, std::span<const double> k);

// The transform of the tail, without the factor chi''(W)/pi: with q = p/2 and
// y = (w/W)^2, G(y) = P int_0^1 u^(q-1) / (1 - y u) du. For tests.
double tail_integral(double q, double w, double top);

// Half the sum of f at W(1 - d) and W(1 + d) for a small d below the gap
// between W and the frequency `below` it: the finite value at W of a function
// that is continuous there and has only odd singular terms ((w - W) ln|w - W|)
// on top of a smooth part, as the table plus its tail has.
std::vector<double> top_sides(double top, double below);

}  // namespace quorvel_suite::dispersion
