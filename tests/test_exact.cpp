// The exact transform of the interpolated table: the closed form against a fine
// numerical principal value of the same interpolant, the damped oscillator
// against its closed-form partner, a long-double evaluation of the same sum,
// poles on nodes, on jumps and on the ends, the table check, and non-finite
// tables.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/table_routines.h>

#include "support/oscillator_table.h"

namespace dispersion = quorvel_suite::dispersion;

namespace {

using dispersion::exact_event;
using dispersion::exact_pole;
using dispersion::exact_table;
using dispersion::exact_value;
using dispersion::prepare_exact;
using dispersion::table_fault;

constexpr double pi = 3.141592653589793;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct table {
  std::vector<double> ws;
  std::vector<double> impir;
  std::int32_t anz() const { return static_cast<std::int32_t>(ws.size()); }
  exact_table prepared() const { return prepare_exact(ws.data(), impir.data(), anz()); }
};

// g(x) as the quadrature's integrand forms it: the bracketing pair found by
// locate, interpolated by the two-point polint, odd in x.
double interpolant(const table& t, double x) {
  const double s = std::signbit(x) ? -1.0 : 1.0;
  const double a = std::fabs(x);
  std::int32_t j = 0;
  dispersion::locate(t.ws.data(), t.anz(), a, j);
  const std::int32_t k = std::min(std::max(j, std::int32_t{1}), t.anz() - 1);
  double v = 0.0, e = 0.0;
  dispersion::diagnostics d;
  dispersion::polint_pair(&t.ws[k - 1], &t.impir[k - 1], a, v, e, d);
  return v * s;
}

// Gauss-Legendre nodes and weights on [-1, 1], by Newton's method in long double.
struct gauss_rule {
  std::vector<long double> x, w;
  explicit gauss_rule(int n) {
    for (int i = 1; i <= n; ++i) {
      long double z = std::cos(std::numbers::pi_v<long double> * (i - 0.25L) / (n + 0.5L));
      long double dp = 0.0L;
      for (int it = 0; it < 100; ++it) {
        long double p0 = 1.0L, p1 = z;
        for (int k = 2; k <= n; ++k) {
          const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
          p0 = p1;
          p1 = p2;
        }
        dp = n * (z * p1 - p0) / (z * z - 1.0L);
        const long double dz = p1 / dp;
        z -= dz;
        if (std::fabs(dz) < 1e-19L) break;
      }
      x.push_back(z);
      w.push_back(2.0L / ((1.0L - z * z) * dp * dp));
    }
  }
};
const gauss_rule& rule() {
  static const gauss_rule r(16);
  return r;
}

// The integral of f over [a, b] (a < b), where f is smooth inside but may grow
// like 1/t towards a point at distance `near` before a (or after b when
// `towards_b`): pieces that double in length away from that point.
template <class F>
long double graded(F&& f, long double a, long double b, long double near, bool towards_b) {
  long double total = 0.0L;
  auto piece = [&](long double lo, long double hi) {
    const long double c = 0.5L * (lo + hi), h = 0.5L * (hi - lo);
    for (std::size_t i = 0; i < rule().x.size(); ++i) total += rule().w[i] * h * f(c + h * rule().x[i]);
  };
  long double d = std::max(near, (b - a) * 1e-18L);
  long double done = 0.0L;  // length covered from the near end
  while (done < b - a) {
    const long double next = std::min(b - a, done == 0.0L ? d : 2.0L * (done + d) - d);
    if (towards_b)
      piece(b - next, b - done);
    else
      piece(a + done, a + next);
    done = next;
  }
  return total;
}

// A fine numerical principal value of the same interpolant, independent of
// the summation by parts: the interval around the pole folded onto itself,
// (g(w - t) - g(w + t)) / t, and the rest as a plain integral, each split at
// every node and graded towards the pole. Returns -(1/pi) times it.
long double numerical(const table& t, double w) {
  const long double top = t.ws.back();
  std::vector<long double> cuts = {-top, top, 0.0L};
  for (const double z : t.ws)
    if (std::fabs(z) < top) {
      cuts.push_back(z);
      cuts.push_back(-static_cast<long double>(z));
    }
  const long double lw = w;
  auto g = [&t](long double x) { return static_cast<long double>(interpolant(t, static_cast<double>(x))); };
  long double total = 0.0L;
  long double lo = -top, hi = top;  // the part outside the fold
  if (std::fabs(lw) < top) {
    const long double reach = std::min(lw + top, top - lw);
    std::vector<long double> ts = {0.0L, reach};
    for (const long double c : cuts)
      if (std::fabs(c - lw) < reach) ts.push_back(std::fabs(c - lw));
    std::sort(ts.begin(), ts.end());
    auto folded = [&](long double s) { return (g(lw - s) - g(lw + s)) / s; };
    for (std::size_t i = 0; i + 1 < ts.size(); ++i)
      if (ts[i + 1] > ts[i]) total += graded(folded, ts[i], ts[i + 1], ts[i], false);
    if (lw - reach > -top)
      hi = lw - reach;
    else
      lo = lw + reach;
  }
  std::vector<long double> xs = {lo, hi};
  for (const long double c : cuts)
    if (c > lo && c < hi) xs.push_back(c);
  std::sort(xs.begin(), xs.end());
  auto plain = [&](long double x) { return g(x) / (lw - x); };
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    if (xs[i + 1] <= xs[i]) continue;
    const bool right = lw >= xs[i + 1];
    total += graded(plain, xs[i], xs[i + 1], right ? lw - xs[i + 1] : xs[i] - lw, right);
  }
  return -(total / std::numbers::pi_v<long double>);
}

TEST(Exact, ClosedFormAgreesWithTheNumericalPrincipalValue) {
  struct pv_case {
    const char* what;
    table t;
    std::vector<double> poles;
  };
  const pv_case cases[] = {
      {"one segment through 0", {{0.0, 2.0}, {0.0, 1.5}}, {0.7, -0.3, 0.0, 2.5, -3.0, 2.0 - 1e-3, -2.0 + 1e-6, 1e-9}},
      {"a kink at 1",
       {{0.0, 1.0, 3.0}, {0.0, 2.0, -1.0}},
       {1.0, -1.0, 0.4, 2.2, -2.9, 3.5, 3.0 - 1e-4, 1.0 + 1e-9, -1.0 - 1e-7}},
      {"first pair extended down to 0 (a jump at 0)",
       {{1.0, 2.0}, {1.0, 3.0}},
       {0.5, 1.0, 1.5, -1.5, 2.5, 1e-3, -1e-6}},
      {"rows below 0, cut at 0", {{-1.0, 1.0, 2.0}, {3.0, 1.0, 2.0}}, {0.25, 1.0, -1.0, 1.5, 0.01, -2.5}},
      {"a step at 1",
       {{0.0, 1.0, 1.0, 2.0}, {0.0, 1.0, 2.0, 0.5}},
       {0.3, 1.0 - 1e-6, 1.0 + 1e-3, -1.0 + 1e-9, 1.7, 2.5}},
      {"uneven rows",
       {{0.0, 0.1, 0.35, 0.4, 1.2, 3.0}, {0.0, 0.3, -0.2, 0.9, 0.9, 0.1}},
       {0.1, 0.35, 0.4, 1.2, -0.4, 0.2, 2.0, 2.999, -3.1, 0.0}},
  };
  for (const auto& c : cases) {
    const exact_table prepared = c.t.prepared();
    for (const double w : c.poles) {
      const exact_value v = exact_pole(prepared, w);
      const long double reference = numerical(c.t, w);
      EXPECT_EQ(v.event, exact_event::none) << c.what << ", w = " << w;
      EXPECT_NEAR(v.value, static_cast<double>(reference), 1e-12 * (1.0 + std::fabs(static_cast<double>(reference))))
          << c.what << ", w = " << w;
    }
  }
}

using oscillator::chi1;
using oscillator::chi2;
using oscillator::pole;

// rows_per_unit = 400 gives the example.
table oscillator_table(int rows_per_unit) {
  oscillator::table o = oscillator::tabulated(rows_per_unit);
  return {o.ws, o.impir};
}
const table& example() {
  static const table t = oscillator_table(400);
  return t;
}

// What the range beyond |x| = W adds to the partner: -(1/pi) times the integral
// of chi''(u) 2u / (w^2 - u^2) for u from W to infinity, with u = W / s.
long double tail(double w, long double top) {
  const long double lw = w;
  auto f = [&](long double s) {
    if (s == 0.0L) return 0.0L;
    const long double u = top / s;
    return chi2(u) * 2.0L * u / (lw * lw - u * u) * top / (s * s);
  };
  long double total = 0.0L;
  for (int k = 0; k < 8; ++k) total += graded(f, k / 8.0L, (k + 1) / 8.0L, 1.0L, false);
  return -(total / std::numbers::pi_v<long double>);
}

TEST(Exact, DampedOscillatorMatchesItsPartnerLessTheTruncatedTail) {
  // Worst differences over every 25th pole: from the partner, and from the
  // partner less the part of it that comes from beyond the range.
  auto worst = [](const table& t, double& from_partner, double& from_truncated) {
    const exact_table prepared = t.prepared();
    from_partner = 0.0;
    from_truncated = 0.0;
    for (int i = 1; i <= 6000; i += 25) {
      const double w = pole(i);
      const double x = exact_pole(prepared, w).value;
      from_partner = std::max(from_partner, std::fabs(x - chi1(w)));
      from_truncated = std::max(from_truncated, std::fabs(x + static_cast<double>(tail(w, 10.0L)) - chi1(w)));
    }
  };
  double partner = 0.0, truncated = 0.0, partner_fine = 0.0, truncated_fine = 0.0;
  worst(oscillator_table(400), partner, truncated);
  worst(oscillator_table(800), partner_fine, truncated_fine);
  // The truncation of the range, 4.4e-4 at most (quorvel's README), is all
  // that separates the exact value from the partner ...
  EXPECT_GT(partner, 4.3e-4);
  EXPECT_LT(partner, 4.5e-4);
  // ... but for the straight lines between rows, which lie off the curve by
  // h^2/8 times its second derivative at most: about a quarter of it when h
  // halves (not exactly, as the poles sit elsewhere between the rows).
  EXPECT_LT(truncated, 5e-5);
  EXPECT_GT(truncated / truncated_fine, 3.0);
  EXPECT_LT(truncated / truncated_fine, 6.0);
}

// The same sum of the same terms in long double: the rounding of the binary64
// evaluation stays far below 1e-10 on the example.
long double long_double_sum(const table& t, double wd) {
  const long double w = wd;
  const std::size_t n = t.ws.size();
  long double sum = 0.0L, slopes = 0.0L, last_b = 0.0L, last_v = 0.0L;
  auto node = [&](long double z, long double b, long double j) {
    const long double d1 = w - z, d2 = w + z;
    const long double l1 = std::log(std::fabs(d1)), l2 = std::log(std::fabs(d2));
    sum += (j != 0.0L ? j * (l1 + l2) : 0.0L) + b * ((d1 == 0.0L ? 0.0L : d1 * l1) - (d2 == 0.0L ? 0.0L : d2 * l2));
  };
  bool started = false;
  for (std::size_t i = 1; i < n; ++i) {
    const long double x0 = t.ws[i - 1], x1 = t.ws[i], y0 = t.impir[i - 1], y1 = t.impir[i];
    if (x0 == x1 || x1 <= 0.0L) continue;
    const long double b = (y1 - y0) / (x1 - x0);
    long double lo = x0;
    if (!started) {
      lo = 0.0L;
      node(0.0L, 0.0L, y0 - b * x0);
      started = true;
    } else {
      node(x0, b - last_b, y0 - last_v);
    }
    slopes += b * (x1 - lo);
    last_b = b;
    last_v = y1;
  }
  node(t.ws.back(), -last_b, -last_v);
  return -((sum - 2.0L * slopes) / std::numbers::pi_v<long double>);
}

TEST(Exact, BinarySixtyFourSumWithinOneE10OfLongDouble) {
  const table& t = example();
  const exact_table prepared = t.prepared();
  for (int i = 1; i <= 6000; i += 53) {
    const double w = pole(i);
    EXPECT_NEAR(exact_pole(prepared, w).value, static_cast<double>(long_double_sum(t, w)), 1e-12) << "w = " << w;
  }
}

TEST(Exact, PoleOnANodeIsFiniteAndContinuous) {
  const table& t = example();
  const exact_table prepared = t.prepared();
  for (const double z : {1.5, -1.5, 2.0, 0.0025, 7.9975}) {
    const exact_value on = exact_pole(prepared, z);
    ASSERT_EQ(on.event, exact_event::none) << z;
    ASSERT_TRUE(std::isfinite(on.value)) << z;
    for (const double near : {std::nextafter(z, inf), std::nextafter(z, -inf)})
      EXPECT_NEAR(exact_pole(prepared, near).value, on.value, 1e-13) << z;
    for (const double d : {1e-9, -1e-9}) EXPECT_NEAR(exact_pole(prepared, z + d).value, on.value, 1e-7) << z;
  }
}

TEST(Exact, ATableOfZerosAtOneFrequencyIsNotScaled) {
  // Its slopes over rows at one frequency are 0/0, so its magnitude is no
  // number, and it has no largest value to take a scale from (a fuzzer's
  // table: the scale came from ilogb(0)).
  const std::vector<double> ws(13, 0.0);
  const std::vector<double> impir(ws.size(), 0.0);
  const exact_table prepared = prepare_exact(ws.data(), impir.data(), static_cast<std::int32_t>(ws.size()));
  EXPECT_EQ(prepared.scale, 0);
}

TEST(Exact, PoleOnAnEndIsReportedWithMinusZero) {
  const table& t = example();
  const exact_table prepared = t.prepared();
  for (const double w : {10.0, -10.0}) {
    const exact_value v = exact_pole(prepared, w);
    EXPECT_EQ(v.event, exact_event::end_point);
    EXPECT_EQ(v.value, 0.0);
    EXPECT_TRUE(std::signbit(v.value));
  }
  // Just inside and outside, the value is computed.
  for (const double w : {std::nextafter(10.0, 0.0), std::nextafter(10.0, inf), -9.99})
    EXPECT_EQ(exact_pole(prepared, w).event, exact_event::none);
}

TEST(Exact, PoleOnAJumpIsASignedInfinityTheLimitFromBothSides) {
  struct jump_case {
    const char* what;
    table t;
    double at;
    double sign;  // of the jump there
  };
  const jump_case cases[] = {
      {"odd extension at 0, table from 1", {{1.0, 2.0, 3.0}, {2.0, 1.0, 0.5}}, 0.0, 1.0},
      {"odd extension at 0, negative g(0)", {{1.0, 2.0}, {-1.0, -0.5}}, 0.0, -1.0},
      {"step up at 1", {{0.0, 1.0, 1.0, 2.0}, {0.0, 1.0, 2.0, 0.5}}, 1.0, 1.0},
      {"mirror of the step", {{0.0, 1.0, 1.0, 2.0}, {0.0, 1.0, 2.0, 0.5}}, -1.0, 1.0},
      {"three rows at one frequency, down", {{0.0, 1.0, 1.0, 1.0, 2.0}, {0.0, 1.0, 3.0, 0.25, 0.0}}, 1.0, -1.0},
  };
  for (const auto& c : cases) {
    const exact_table prepared = c.t.prepared();
    const exact_value on = exact_pole(prepared, c.at);
    EXPECT_EQ(on.event, exact_event::on_jump) << c.what;
    EXPECT_EQ(on.value, c.sign * inf) << c.what;
    // From either side the value grows towards that infinity.
    for (const double side : {1.0, -1.0}) {
      const double far = exact_pole(prepared, c.at + side * 1e-4).value;
      const double close = exact_pole(prepared, c.at + side * 1e-12).value;
      EXPECT_GT(c.sign * close, c.sign * far + 1.0) << c.what << ", side " << side;
      EXPECT_EQ(exact_pole(prepared, c.at + side * 1e-12).event, exact_event::none) << c.what;
    }
  }
}

TEST(Exact, JumpsThatCancelAtOneFrequencyLeaveAFiniteValue) {
  // Three rows at 1 whose first and last values agree: no jump, the same
  // interpolant as the table without them, bit for bit.
  const table stepped{{0.0, 1.0, 1.0, 1.0, 2.0}, {0.0, 1.0, 3.0, 1.0, 0.0}};
  const table plain{{0.0, 1.0, 2.0}, {0.0, 1.0, 0.0}};
  const exact_table a = stepped.prepared();
  const exact_table b = plain.prepared();
  for (const double w : {1.0, -1.0, 0.5, 0.0, 1.5, 2.5}) {
    const exact_value va = exact_pole(a, w);
    EXPECT_EQ(va.event, exact_event::none) << w;
    EXPECT_EQ(va.value, exact_pole(b, w).value) << w;
  }
}

TEST(Exact, TableCheckFindsTheFirstFault) {
  struct check_case {
    std::vector<double> ws;
    table_fault fault;
    std::int32_t row;
  };
  const check_case cases[] = {
      {{0.0, 1.0, 2.0}, table_fault::none, 0},
      {{0.0, 1.0, 1.0, 2.0}, table_fault::none, 0},  // a step
      {{0.0, 0.0, 1.0}, table_fault::none, 0},       // a step at 0
      {{-2.0, -1.0, 1.0}, table_fault::none, 0},     // rows below 0
      {{0.0, nan, 2.0}, table_fault::none, 0},       // no order to break: NaN values follow
      {{}, table_fault::too_few_rows, 0},
      {{1.0}, table_fault::too_few_rows, 0},
      {{0.0, 2.0, 1.0, 3.0}, table_fault::decreasing, 3},
      {{0.0, 1.0, 3.0, 2.0}, table_fault::decreasing, 4},
      {{-1.0, 0.0}, table_fault::top_not_positive, 2},
      {{-2.0, -1.0, -0.5}, table_fault::top_not_positive, 3},
      {{0.5, 0.5, 1.0}, table_fault::step_at_first_row, 2},
  };
  for (const auto& c : cases) {
    const auto checked = dispersion::check_exact_table(c.ws.data(), static_cast<std::int32_t>(c.ws.size()));
    EXPECT_EQ(checked.fault, c.fault) << "rows " << c.ws.size();
    EXPECT_EQ(checked.row, c.row) << "rows " << c.ws.size();
  }
}

TEST(Exact, NonFiniteTablesAreComputedThrough) {
  const std::vector<table> tables = {
      {{0.0, 1.0, 2.0}, {0.0, nan, 0.0}}, {{0.0, 1.0, 2.0}, {0.0, inf, 0.0}},  {{0.0, nan, 2.0}, {0.0, 1.0, 0.0}},
      {{0.0, 1.0, inf}, {0.0, 1.0, 0.0}}, {{-inf, 1.0, 2.0}, {0.0, 1.0, 0.0}}, {{0.0, 1.0, 2.0}, {0.0, 1.0, -inf}},
  };
  for (const auto& t : tables) {
    const exact_table prepared = t.prepared();
    for (const double w : {0.5, -0.5, 0.0, 3.0}) EXPECT_TRUE(std::isnan(exact_pole(prepared, w).value)) << w;
  }
  // Too few rows: no interpolant, NaN at every pole.
  const table one{{1.0}, {1.0}};
  EXPECT_TRUE(std::isnan(exact_pole(one.prepared(), 0.5).value));
}

// A table of finite values whose sums overflow (slopes of 2e308 between
// rows of 1e308 and -1e308, or 1e306 next to small values) is taken at a
// power-of-two scale: the values are those of the table scaled down, scaled
// back, bit for bit, one pole at a time and many; a value that does not fit
// is an infinity of its sign, not a NaN.
TEST(Exact, LargeTablesAreScaledByAPowerOfTwo) {
  const table small{{0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, -1.0, 0.5}};
  table large = small;
  for (double& y : large.impir) y = std::ldexp(y, 1022);  // 1.0 becomes 4.5e307
  const exact_table a = small.prepared(), b = large.prepared();
  EXPECT_EQ(a.scale, 0);
  EXPECT_NE(b.scale, 0);
  const std::vector<double> poles = {0.0, 0.5, 1.0, -1.5, 2.9, 4.0, 7.0, 100.0, -1e6};
  const std::vector<exact_value> many = dispersion::exact_poles(b, poles);
  for (std::size_t i = 0; i < poles.size(); ++i) {
    const double w = poles[i];
    const double want = std::ldexp(exact_pole(a, w).value, 1022);
    const exact_value got = exact_pole(b, w);
    EXPECT_EQ(got.event, exact_event::none) << w;
    if (std::isfinite(want)) {
      EXPECT_EQ(got.value, want) << w;
      EXPECT_EQ(many[i].value, want) << w;
    } else {
      EXPECT_EQ(got.value, want) << w;  // the infinity of its sign
    }
  }
  // A flat 1.7e308 up to W: near W the logarithm carries the value past the
  // largest double: an infinity of the sign of the value; elsewhere finite.
  table flat{{0.0, 1.0, 2.0}, {1.7e308, 1.7e308, 1.7e308}};
  const exact_table f = flat.prepared();
  EXPECT_EQ(exact_pole(f, 2.0 - 1e-3).value, -inf);
  EXPECT_EQ(exact_pole(f, -(2.0 - 1e-3)).value, -inf);  // the transform of an odd table is even
  EXPECT_TRUE(std::isfinite(exact_pole(f, 0.5).value));
  // The case: a smooth table ending in 1e306.
  table spike;
  for (int i = 0; i <= 200; ++i) {
    spike.ws.push_back(i / 20.0);
    spike.impir.push_back(i == 200 ? 1e306 : (i / 20.0) * std::exp(-i / 20.0));
  }
  const exact_table sp = spike.prepared();
  for (const double w : {-8.0, -0.0026666666666666666, 0.0, 5.0, 9.99, 25.0}) {
    const double v = exact_pole(sp, w).value;
    EXPECT_TRUE(std::isfinite(v)) << w << ": " << v;
  }
}

TEST(Exact, PolesOutsideTheRangeAreIntegratedPlainly) {
  // g(x) = x on [-1, 1]: the integral of x / (w - x) is w ln|(w + 1)/(w - 1)| - 2.
  const table line{{0.0, 1.0}, {0.0, 1.0}};
  const exact_table prepared = line.prepared();
  for (const double w : {1.5, -3.0, 0.25, -0.9, 100.0}) {
    const double r = w * std::log(std::fabs((w + 1.0) / (w - 1.0))) - 2.0;
    EXPECT_NEAR(exact_pole(prepared, w).value, -(r / pi), 1e-13) << w;
  }
}

}  // namespace
