// The layer beyond the end of the table against closed forms: the tail's
// transform for p = 1, 2, 3 inside and beyond W; a table that is exactly a
// straight line up to W and a power law beyond it, transformed with that
// tail, at every pole and at +-W; anchors reproduced to rounding in both
// modes; the fit of p; and the gain on a damped oscillator and a Drude metal
// cut at 2-3 times their scale, against their untruncated partners.
#include <cmath>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/beyond_table.h>
#include <quorvel-suite/dispersion/kk_beyond.h>
#include <quorvel-suite/dispersion/kramers_kronig.h>

namespace {

using namespace quorvel_suite::dispersion;

constexpr double pi = 3.141592653589793;

// ln|(1 - v) / (1 + v)|
double lq(double v) { return std::log(std::fabs(1.0 - v) / (1.0 + v)); }

// The tail integral G(y) = (pi / chi''(W)) T(w), v = w / W, in closed form.
double closed_tail(double p, double v) {
  const double y = v * v;
  if (p == 1.0) return (v > 1.0 ? std::log1p(2.0 / (v - 1.0)) : -lq(v)) / v;
  if (p == 2.0) return -std::log(std::fabs(1.0 - y)) / y;
  return -lq(v) / (y * v) - 2.0 / y;  // p = 3
}

TEST(Tail, TransformMatchesClosedFormsInsideAndBeyondW) {
  for (const double p : {1.0, 2.0, 3.0})
    for (const double v : {0.3, 0.5, 0.75, 0.9, 0.999, 1.001, 1.3, 1.99, 2.0, 2.5, 7.0, 40.0}) {
      const double g = tail_integral(0.5 * p, v * 10.0, 10.0);
      EXPECT_NEAR(g, closed_tail(p, v), 1e-12 * std::fabs(closed_tail(p, v)) + 1e-14) << "p " << p << " v " << v;
    }
  // Far beyond W, where the tail's transform falls as 1/w^2 (p = 1, 2: the
  // closed forms keep their digits there).
  for (const double p : {1.0, 2.0})
    for (const double v : {1e3, 1e6, 1e9}) {
      const double g = tail_integral(0.5 * p, v * 10.0, 10.0);
      EXPECT_NEAR(g, closed_tail(p, v), 1e-12 * std::fabs(closed_tail(p, v))) << "p " << p << " v " << v;
    }
  // At w = 0 the sum of the series is 1 / q.
  EXPECT_DOUBLE_EQ(tail_integral(1.5, 0.0, 10.0), 1.0 / 1.5);
}

// G_(q+1)(y) y + 1/q = G_q(y), for any q > 0 and y != 1: the integrals for
// steep tails and any exponent, in every regime of y.
TEST(Tail, TransformsOfNeighbouringExponentsAgree) {
  for (const double q : {0.3, 0.5, 1.5, 3.25, 12.0, 49.0})
    for (const double v : {0.2, 0.5, 0.7, 0.99, 0.9999, 1.0001, 1.2, 1.9, 2.0, 3.0, 50.0}) {
      const double y = v * v;
      const double lower = tail_integral(q, v, 1.0);
      const double upper = tail_integral(q + 1.0, v, 1.0);
      EXPECT_NEAR(upper * y + 1.0 / q, lower, 1e-13 * (std::fabs(lower) + 1.0 / q)) << "q " << q << " v " << v;
    }
}

// chi'' = c x / W up to W (three rows on that line) and c (W / x)^p beyond:
// the transform of the whole, in closed form, v = w / W (the limit at v = 1).
double line_and_tail(double p, double c, double v) {
  if (std::fabs(v) == 1.0) return p == 1.0 ? 2.0 * c / pi : p == 2.0 ? 2.0 * c / pi * (1.0 - std::log(2.0)) : 0.0;
  const double line = 2.0 * c / pi * (1.0 + 0.5 * v * lq(v));
  return line + c / pi * closed_tail(p, v);
}

TEST(Tail, TableThatIsAPowerLawBeyondItsLastRowIsTransformedExactly) {
  const double top = 4.0, c = 0.75;
  const std::vector<double> ws = {0.0, 1.0, top}, impir = {0.0, c / top, c};
  const std::vector<double> poles = {-top, -3.0, -0.5, 1.2, 2.0, 3.9, 3.999, top, 4.001, 5.0, 9.0, 30.0};
  for (const double p : {1.0, 2.0, 3.0}) {
    beyond_options o;
    o.tail = tail_kind::power;
    o.p = p;
    beyond_info info;
    const kk_exact_result r = kk_exact(ws, impir, poles, 1, o, &info);
    EXPECT_EQ(info.layer.chi_top, c);
    for (std::size_t i = 0; i < poles.size(); ++i)
      EXPECT_NEAR(r.values[i], line_and_tail(p, c, poles[i] / top), 2e-12) << "p " << p << " w " << poles[i];
    // The quadrature adds the same tail, and keeps 0 on the end points.
    const kk_quadrature_result q = kk_quadrature(ws, impir, poles, 1e-6, 1, false, o);
    for (std::size_t i = 0; i < poles.size(); ++i) {
      if (std::fabs(poles[i]) == top)
        EXPECT_EQ(q.values[i], 0.0);
      else
        EXPECT_NEAR(q.values[i], line_and_tail(p, c, poles[i] / top), 1e-5) << "p " << p << " w " << poles[i];
    }
  }
}

// A damped oscillator chi = 1 / (w0^2 - w^2 - i gamma w), and a Drude metal's
// eps'' with eps' - 1, each tabulated up to W.
struct closed_form {
  std::function<double(double)> chi2, chi1;
  double lowest;  // the first row (log-spaced rows above it for the Drude metal)
  bool log_rows;
};
const closed_form oscillator = {[](double x) { return 1.0 * x / ((16.0 - x * x) * (16.0 - x * x) + x * x); },
                                [](double x) { return (16.0 - x * x) / ((16.0 - x * x) * (16.0 - x * x) + x * x); },
                                0.0, false};
const closed_form drude = {[](double x) { return 9.0 / (x * (x * x + 1.0)); },
                           [](double x) { return -9.0 / (x * x + 1.0); }, 1e-7, true};

struct errors {
  double inside = 0.0;  // largest error for |w| <= 0.8 W (above `from`)
  double beyond = 0.0;  // largest error for |w| > W
};

errors exact_errors(const closed_form& f, double top, const beyond_options& o, double from) {
  constexpr int n = 20001;
  std::vector<double> ws(n), impir(n);
  for (int i = 0; i < n; ++i) {
    ws[i] = f.log_rows ? f.lowest * std::pow(top / f.lowest, static_cast<double>(i) / (n - 1))
                       : top * static_cast<double>(i) / (n - 1);
    impir[i] = f.chi2(ws[i]);
  }
  const std::vector<double> poles = pole_grid(3000, -1.5 * top, 1.5 * top);
  const kk_exact_result r = kk_exact(ws, impir, poles, 2, o);
  errors e;
  for (std::size_t i = 0; i < poles.size(); ++i) {
    const double w = std::fabs(poles[i]);
    const double d = std::fabs(r.values[i] - f.chi1(poles[i]));
    if (w >= from && w <= 0.8 * top) e.inside = std::max(e.inside, d);
    if (w > 1.001 * top) e.beyond = std::max(e.beyond, d);
  }
  return e;
}

beyond_options anchored(const closed_form& f, const std::vector<double>& at) {
  beyond_options o;
  for (const double w : at) o.anchors.push_back({w, f.chi1(w)});
  return o;
}

beyond_options tail3() {
  beyond_options o;
  o.tail = tail_kind::power;
  o.p = 3.0;
  return o;
}

TEST(Gain, OscillatorCutAtTwoAndAHalfTimesItsResonance) {
  const double top = 10.0;  // w0 = 4
  const errors plain = exact_errors(oscillator, top, {}, 0.0);
  const errors three = exact_errors(oscillator, top, anchored(oscillator, {0.0, 0.4 * top, 0.7 * top}), 0.0);
  const errors two = exact_errors(oscillator, top, anchored(oscillator, {0.4 * top, 0.7 * top}), 0.0);
  const errors tail = exact_errors(oscillator, top, tail3(), 0.0);
  EXPECT_GT(plain.inside, 10.0 * three.inside) << plain.inside << " " << three.inside;
  EXPECT_GT(plain.inside, 5.0 * two.inside) << plain.inside << " " << two.inside;
  EXPECT_GT(plain.inside, 8.0 * tail.inside) << plain.inside << " " << tail.inside;
  EXPECT_LT(tail.beyond, plain.beyond);
  // Anchors say nothing about |w| > W: there they make it worse, or no better.
  EXPECT_GT(three.beyond, 0.5 * plain.beyond);
}

TEST(Gain, DrudeMetalCutAtThreeTimesItsDamping) {
  const double top = 3.0, from = 0.3;
  const errors plain = exact_errors(drude, top, {}, from);
  const errors three = exact_errors(drude, top, anchored(drude, {from, 0.4 * top, 0.7 * top}), from);
  const errors tail = exact_errors(drude, top, tail3(), from);
  EXPECT_GT(plain.inside, 8.0 * three.inside) << plain.inside << " " << three.inside;
  EXPECT_GT(plain.inside, 10.0 * tail.inside) << plain.inside << " " << tail.inside;
  EXPECT_LT(tail.beyond, 0.1 * plain.beyond);
}

TEST(Anchors, ReproducedInBothModesAndMetByTheSumBesideThem) {
  std::vector<double> ws, impir;
  for (int i = 0; i <= 400; ++i) {
    ws.push_back(i * 0.025);
    impir.push_back(oscillator.chi2(ws.back()));
  }
  const beyond_options o = anchored(oscillator, {0.0, 4.0, 7.25, -9.5});  // chi'(4) = 0
  // The anchors, their mirrors, and poles a few units of rounding beside them.
  std::vector<double> poles = {0.0, 4.0, 7.25, -9.5, -0.0, -4.0, -7.25, 9.5};
  for (std::size_t i = 0; i < 4; ++i) poles.push_back(std::nextafter(std::nextafter(poles[i], 20.0), 20.0));
  for (const bool with_tail : {false, true}) {
    beyond_options a = o;
    if (with_tail) a.tail = tail_kind::fit;
    const kk_exact_result x = kk_exact(ws, impir, poles, 1, a);
    const kk_quadrature_result q = kk_quadrature(ws, impir, poles, 0.001, 1, true, a);
    for (std::size_t i = 0; i < o.anchors.size(); ++i) {
      for (const std::size_t at : {i, i + 4}) {
        EXPECT_EQ(x.values[at], o.anchors[i].x) << at;
        EXPECT_EQ(q.values[at], o.anchors[i].x) << at;
        // The self-check compares like with like: its exact side meets the anchors too.
        EXPECT_EQ(q.check.exact[at], o.anchors[i].x) << at;
      }
      // Beside an anchor the sum itself meets it, to the rounding of K.
      EXPECT_NEAR(x.values[i + 8], o.anchors[i].x, 1e-12) << i;
      EXPECT_NEAR(q.values[i + 8], o.anchors[i].x, 1e-12) << i;
    }
  }
}

TEST(Anchors, RefusedWhereTheyMakeNoSense) {
  const std::vector<double> ws = {0.0, 1.0, 2.0}, impir = {1.0, 0.5, 0.25};  // chi''(0) = 1: a jump at 0
  const auto refused = [&](const beyond_options& o, const std::string& words) {
    try {
      kk_exact(ws, impir, std::vector<double>{0.5}, 1, o);
      ADD_FAILURE() << "not refused: " << words;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    }
  };
  refused(anchored(oscillator, {2.0}), "anchor 1 (w = 2) is not inside the table's range");
  beyond_options at_jump;
  at_jump.anchors = {{0.5, 0.0}, {0.0, 1.0}};
  refused(at_jump, "anchor 2 (w = 0) lies on a jump");
  beyond_options fit;
  fit.tail = tail_kind::fit;
  refused(fit, "the table has 3 rows");
  const std::vector<double> decreasing = {0.0, 2.0, 1.0};
  EXPECT_THROW(kk_exact(decreasing, impir, std::vector<double>{0.5}, 1, fit), std::invalid_argument);
}

TEST(Fit, RecoversTheExponentOfAPowerLawAndRefusesWhatIsNone) {
  std::vector<double> ws, impir;
  for (int i = 0; i < 400; ++i) {
    ws.push_back(0.5 + 0.025 * i);
    impir.push_back(2.0 * std::pow(ws.back(), -2.75));
  }
  beyond_options o;
  o.tail = tail_kind::fit;
  const beyond_table b = make_beyond(o, ws, impir);
  EXPECT_NEAR(b.p, 2.75, 1e-12);
  EXPECT_EQ(b.fit_rows, 20u);
  EXPECT_EQ(tail_fit_rows(10), 10u);
  EXPECT_EQ(tail_fit_rows(6000), 300u);
  EXPECT_EQ(tail_fit_rows(201), 11u);
  impir[390] = -impir[390];
  EXPECT_THROW(make_beyond(o, ws, impir), std::invalid_argument);
  for (std::size_t i = 0; i < ws.size(); ++i) impir[i] = ws[i];  // rising: p < 0
  EXPECT_THROW(make_beyond(o, ws, impir), std::invalid_argument);
}

}  // namespace
