#include <quorvel-suite/dispersion/beyond_table.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include <quorvel-suite/core/shortest_real.h>

namespace quorvel_suite::dispersion {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double ln2 = std::numbers::ln2;

std::string number(double v) {
  std::string s;
  core::append_shortest(s, v);
  return s;
}

// The 16-point Gauss-Legendre rule on [-1, 1], to double precision: the
// roots of P16 by Newton's method from the usual first guesses, in long
// double, and the weights 2 / ((1 - z^2) P16'(z)^2).
struct gauss_rule {
  static constexpr int n = 16;
  double x[n];
  double w[n];
};

gauss_rule make_rule() {
  gauss_rule r{};
  constexpr int n = gauss_rule::n;
  for (int i = 0; i < n / 2; ++i) {
    long double z = std::cos(static_cast<long double>(pi) * (i + 0.75L) / (n + 0.5L));
    long double derivative = 1.0L;
    for (int step = 0; step < 100; ++step) {
      long double p0 = 1.0L;
      long double p1 = z;
      for (int k = 2; k <= n; ++k) {
        const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = n * (z * p1 - p0) / (z * z - 1.0L);
      const long double dz = p1 / derivative;
      z -= dz;
      if (std::fabs(dz) < 1e-20L) break;
    }
    const long double weight = 2.0L / ((1.0L - z * z) * derivative * derivative);
    r.x[i] = static_cast<double>(z);
    r.x[n - 1 - i] = -static_cast<double>(z);
    r.w[i] = static_cast<double>(weight);
    r.w[n - 1 - i] = static_cast<double>(weight);
  }
  return r;
}

const gauss_rule& rule() {
  static const gauss_rule r = make_rule();
  return r;
}

// sum over k >= 0 of t^k / (q + k), for 0 <= t <= 1/2: positive terms that
// fall at least as fast as 2^-k.
double series(const double& q, const double& t) {
  double sum = 0.0;
  double power = 1.0;
  for (int k = 0; k < 2000; ++k) {
    const double term = power / (q + k);
    sum = sum + term;
    if (term <= 0x1p-60 * sum) break;
    power = power * t;
  }
  return sum;
}

// The 16-point rule on [lo, hi], cut into pieces short enough for
// u^(q - 1), which changes by a factor e^4 over a length 4/q at most.
template <class H>
double panel(const double& lo, const double& hi, const double& q, H h) {
  const gauss_rule& g = rule();
  const double length = hi - lo;
  const int pieces = q * length > 4.0 ? static_cast<int>(std::ceil(q * length / 4.0)) : 1;
  double sum = 0.0;
  for (int m = 0; m < pieces; ++m) {
    const double a = lo + length * m / pieces;
    const double b = m + 1 == pieces ? hi : lo + length * (m + 1) / pieces;
    const double half = 0.5 * (b - a);
    const double centre = a + half;
    double piece = 0.0;
    for (int k = 0; k < gauss_rule::n; ++k) piece = piece + g.w[k] * h(centre + half * g.x[k]);
    sum = sum + half * piece;
  }
  return sum;
}

// G(y) for 1/4 <= y < 4, y != 1, lnd = ln|1 - y|: the part over [0, 1/8]
// as a series; on [1/8, 1] the pole's part f(u0) P int du / (1 - y u) with
// f(u) = u^(q-1), and the remainder (f(u) - f(u0)) / (1 - y u) by the 16-point
// rule, each piece a third of its distance from u = 0 (where f is singular)
// or shorter. Beyond W (y > 1) u0 = 1/y, the pole, where the remainder is
// smooth (the difference taken as f(u0) expm1((q - 1) ln(u / u0)), to keep its
// digits near u0). Inside (y < 1) u0 = 1, so that f(u0) stays 1, and the
// pieces halve towards u = 1 down to the distance 1/y - 1 of the pole.
double middle(const double& q, const double& y, const double& lnd) {
  const double head = std::pow(0.125, q) * series(q, y * 0.125);
  const bool beyond = y > 1.0;
  const double u0 = beyond ? 1.0 / y : 1.0;
  const double f0 = beyond ? std::pow(u0, q - 1.0) : 1.0;
  const double pole = -(f0 * (lnd - std::log1p(-y * 0.125)) / y);
  const double gap_of_y = 1.0 - y;  // exact for y from 1/2 to 2
  const auto h = [&](const double& u) {
    const double gap = u0 - u;
    if (beyond) {
      if (gap == 0.0) return -(f0 * (q - 1.0)) / (u0 * y);
      return f0 * std::expm1((q - 1.0) * std::log1p(-gap / u0)) / (y * gap);
    }
    // 1 - y u as (1 - u) + u (1 - y): two terms of one sign.
    return std::expm1((q - 1.0) * std::log1p(-gap)) / (gap + u * gap_of_y);
  };
  double rest = panel(0.125, 0.25, q, h) + panel(0.25, 0.5, q, h);
  if (beyond) return head + pole + (rest + panel(0.5, 1.0, q, h));
  double lo = 0.5;
  double step = 0.25;
  const double reach = std::max(gap_of_y, 0x1p-52);
  while (step > reach) {
    rest = rest + panel(lo, lo + step, q, h);
    lo = lo + step;
    step = 0.5 * step;
  }
  return head + pole + (rest + panel(lo, 1.0, q, h));
}

// G(y) for y >= 4, given v = |w| / W and G(2): the part of the integral in
// v-scaled form up to twice the distance of the pole's mirror ((2/y)^q G(2))
// and the rest, -sum over k of int_2^y s^(q - 2 - k) ds / y^q, each term
// written so that it keeps its digits when its exponent q - 1 - k is small or 0.
double far(const double& q, const double& v, const double& g2) {
  const double ln_y = 2.0 * std::log(v);
  const double l = ln_y - ln2;  // ln(y / 2)
  const double first = std::exp(q * (ln2 - ln_y)) * g2;
  double sum = 0.0;
  for (int k = 0; k < 4000; ++k) {
    const double e = (q - 1.0) - k;
    double t;
    if (e > 0.0) {
      t = std::exp(-(1.0 + k) * ln_y) * (-std::expm1(-e * l) / e);
    } else if (e == 0.0) {
      t = std::exp(-(1.0 + k) * ln_y) * l;
    } else {
      t = std::exp(e * ln2 - q * ln_y) * (std::expm1(e * l) / e);
    }
    sum = sum + t;
    if (e < 0.0 && !(t > 0x1p-60 * sum)) break;
  }
  return first - sum;
}

// G(y) for y >= 4 when q lies well between 0 and 1, from the continuation
// of P int_0^inf s^-q / (s - y) ds = pi cot(pi q) y^-q: that minus the part
// over [0, 1], pi cot(pi q) y^-q + sum over k of y^(-k-1) / (k + 1 - q). far()
// would take the y^-q part as a difference of terms of order 1 and lose its
// digits where it falls below them (|w| far beyond W).
double far_fractional(const double& q, const double& v) {
  const double ln_y = 2.0 * std::log(v);
  // cot(pi q) as tan(pi (1/2 - q)), exactly 0 at q = 1/2.
  const double first = pi * std::tan(pi * (0.5 - q)) * std::exp(-q * ln_y);
  const double t = std::exp(-ln_y);
  double sum = 0.0;
  double power = t;
  for (int k = 0; k < 2000; ++k) {
    const double term = power / ((k + 1.0) - q);
    sum = sum + term;
    if (!(term > 0x1p-60 * sum)) break;
    power = power * t;
  }
  return first + sum;
}

// ln|1 - (a/W)^2| for a = |w| != W.
double log_gap(const double& a, const double& top) {
  const double v = a / top;
  if (v < 0.5) return std::log1p(-(v * v));
  return std::log(std::fabs(top - a) / top) + std::log1p(v);
}

double integral(const double& q, const double& w, const double& top, const double& g2) {
  const double a = std::fabs(w);
  const double v = a / top;
  if (std::isnan(v)) return v;
  if (v < 0.5) return series(q, v * v);
  if (v >= 2.0) return q >= 0.125 && q <= 0.875 ? far_fractional(q, v) : far(q, v, g2);
  return middle(q, v * v, log_gap(a, top));
}

double g_at_2(const double& q) { return middle(q, 2.0, 0.0); }

}  // namespace

std::size_t tail_fit_rows(std::size_t rows) {
  const std::size_t share = (rows + 19) / 20;  // 5%, rounded up
  return std::max<std::size_t>(share, 10);
}

std::string anchors_problem(std::span<const anchor> anchors) {
  if (anchors.size() > most_anchors)
    return std::to_string(anchors.size()) + " anchors: at most " + std::to_string(most_anchors) + " can be given";
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const std::string name = "anchor " + std::to_string(i + 1) + " (w = " + number(anchors[i].w) + ")";
    if (!std::isfinite(anchors[i].w)) return name + ": the pole is not a finite number";
    if (!std::isfinite(anchors[i].x)) return name + ": the value " + number(anchors[i].x) + " is not a finite number";
    for (std::size_t j = 0; j < i; ++j)
      if (std::fabs(anchors[j].w) == std::fabs(anchors[i].w))
        return name + " is at the |w| of anchor " + std::to_string(j + 1) + " (w = " + number(anchors[j].w) +
               "): χ' is even, so ±w are one point";
  }
  return {};
}

double beyond_table::tail_at(const double& w) const {
  if (!tail || chi_top == 0.0) return 0.0;
  if (std::fabs(w) == top) return std::copysign(std::numeric_limits<double>::infinity(), chi_top);
  return chi_top / pi * integral(0.5 * p, w, top, g2);
}

double beyond_table::polynomial(const double& w) const {
  if (shifts.empty()) return 0.0;
  const double s = w * w;
  double sum = 0.0;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const double si = anchors[i].w * anchors[i].w;
    double basis = 1.0;
    for (std::size_t j = 0; j < anchors.size(); ++j) {
      if (j == i) continue;
      const double sj = anchors[j].w * anchors[j].w;
      basis = basis * ((s - sj) / (si - sj));
    }
    sum = sum + shifts[i] * basis;
  }
  return sum;
}

double beyond_table::on(const double& k, const double& w) const {
  if (!shifts.empty())
    for (const anchor& a : anchors)
      if (std::fabs(w) == std::fabs(a.w)) return a.x;
  return (k + tail_at(w)) + polynomial(w);
}

beyond_table make_beyond(const beyond_options& options, std::span<const double> ws, std::span<const double> impir) {
  if (ws.size() < 2 || ws.size() != impir.size())
    throw std::invalid_argument("the table needs two rows at least, of frequencies and values of equal length");
  if (std::string e = anchors_problem(options.anchors); !e.empty()) throw std::invalid_argument(e);
  beyond_table b;
  b.top = ws.back();
  for (std::size_t i = 0; i < options.anchors.size(); ++i)
    if (!(std::fabs(options.anchors[i].w) < b.top))
      throw std::invalid_argument("anchor " + std::to_string(i + 1) + " (w = " + number(options.anchors[i].w) +
                                  ") is not inside the table's range: its |w| must be below W = " + number(b.top));
  b.anchors = options.anchors;
  if (options.tail == tail_kind::none) return b;
  b.tail = true;
  // chi''(W) as the integrand interpolates it: the first row at W.
  std::size_t k = ws.size() - 1;
  while (k > 0 && ws[k - 1] == b.top) --k;
  b.chi_top = impir[k];
  if (options.tail == tail_kind::power) {
    b.p = options.p;
    if (!(b.p > 0.0) || b.p > steepest_tail)
      throw std::invalid_argument("the tail's exponent p = " + number(b.p) + " is not above 0 and at most " +
                                  number(steepest_tail));
  } else {
    const std::size_t n = ws.size();
    if (n < 10)
      throw std::invalid_argument("the table has " + std::to_string(n) +
                                  " rows: a tail is fitted to 10 of them at least; give its exponent instead");
    const std::size_t m = tail_fit_rows(n);
    const std::size_t first = n - m;
    const double sign = std::copysign(1.0, impir[n - 1]);
    double mx = 0.0, my = 0.0;
    for (std::size_t i = first; i < n; ++i) {
      if (!(ws[i] > 0.0) || !(impir[i] * sign > 0.0) || !std::isfinite(ws[i]) || !std::isfinite(impir[i]))
        throw std::invalid_argument("row " + std::to_string(i + 1) + " (ω = " + number(ws[i]) +
                                    ", χ'' = " + number(impir[i]) + "), one of the last " + std::to_string(m) +
                                    " rows that the tail is fitted to, is not above 0 in ω or not of the sign of "
                                    "the last χ'': no power law fits there; give the exponent instead");
      mx = mx + std::log(ws[i]);
      my = my + std::log(impir[i] * sign);
    }
    mx = mx / static_cast<double>(m);
    my = my / static_cast<double>(m);
    double sxx = 0.0, sxy = 0.0;
    for (std::size_t i = first; i < n; ++i) {
      const double dx = std::log(ws[i]) - mx;
      sxx = sxx + dx * dx;
      sxy = sxy + dx * (std::log(impir[i] * sign) - my);
    }
    b.p = -(sxy / sxx);
    b.fit_rows = m;
    b.fit_from = ws[first];
    b.fit_to = ws[n - 1];
    if (!(b.p > 0.0) || b.p > steepest_tail)
      throw std::invalid_argument("the last " + std::to_string(m) + " rows (ω from " + number(b.fit_from) + " to " +
                                  number(b.fit_to) + ") give the exponent p = " + number(b.p) +
                                  (b.p > steepest_tail
                                       ? ", above " + number(steepest_tail) + ": they fall off faster than a power law"
                                       : ": a tail must fall off, with p above 0") +
                                  "; give the exponent or no tail");
  }
  b.g2 = g_at_2(0.5 * b.p);
  return b;
}

void fit_anchors(beyond_table& b, std::span<const double> k) {
  b.shifts.clear();
  for (std::size_t i = 0; i < b.anchors.size(); ++i) {
    const double with_tail = k[i] + b.tail_at(b.anchors[i].w);
    if (!std::isfinite(with_tail))
      throw std::invalid_argument("anchor " + std::to_string(i + 1) + " (w = " + number(b.anchors[i].w) +
                                  ") lies on a jump of the interpolated table (two rows at one frequency, or ω = 0 "
                                  "where χ''(0) is not 0), where the transform has no finite value");
    b.shifts.push_back(b.anchors[i].x - with_tail);
  }
}

double tail_integral(double q, double w, double top) { return integral(q, w, top, g_at_2(q)); }

std::vector<double> top_sides(double top, double below) {
  double d = top * 0x1p-26;
  if (below < top) d = std::min(d, (top - below) * 0.0625);
  return {top - d, top + d};
}

}  // namespace quorvel_suite::dispersion
