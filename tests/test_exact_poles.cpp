// The exact values at many poles at once against a long-double reference
// from the rows: a table of cases (the example, uniform and geometric
// grids, narrow resonances, a band edge, steps, a pole on every node, poles
// beyond the range, few poles and many, random tables), the events of
// exact_pole at every pole, and the same bits for every thread count.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/exact.h>

#include "support/exact_reference.h"
#include "support/oscillator_table.h"

namespace dispersion = quorvel_suite::dispersion;

namespace {

using dispersion::exact_event;
using dispersion::exact_method;
using dispersion::exact_options;
using dispersion::exact_pole;
using dispersion::exact_poles;
using dispersion::exact_sums;
using dispersion::exact_table;
using dispersion::exact_value;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;

// A small deterministic generator: uniform in [0, 1).
struct random_numbers {
  std::uint64_t s;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * 0x1p-53;
  }
};

struct spectrum {
  std::vector<double> ws, impir;
  exact_table prepared() const {
    return dispersion::prepare_exact(ws.data(), impir.data(), static_cast<std::int32_t>(ws.size()));
  }
};

// A damped oscillator on the frequencies ws.
double oscillator(double w, double w0, double gamma, double strength) {
  const double detuning = w0 * w0 - w * w;
  return strength * gamma * w / (detuning * detuning + (gamma * w) * (gamma * w));
}
spectrum oscillators(const std::vector<double>& ws, const std::vector<double>& w0, double gamma) {
  spectrum s;
  s.ws = ws;
  for (const double w : ws) {
    double v = 0.0;
    for (const double c : w0) v = v + oscillator(w, c, gamma, 1.0);
    s.impir.push_back(v);
  }
  return s;
}
std::vector<double> uniform(double step, int rows) {
  std::vector<double> ws;
  for (int i = 0; i < rows; ++i) ws.push_back(i * step);
  return ws;
}
std::vector<double> geometric(double first, double ratio, int rows) {
  std::vector<double> ws = {0.0};
  for (int i = 0; i < rows - 1; ++i) ws.push_back(first * std::pow(ratio, i));
  return ws;
}
std::vector<double> run_poles(int n, double lo, double hi) {
  std::vector<double> w;
  for (int i = 1; i <= n; ++i) w.push_back(static_cast<double>(i - 1) * ((hi - lo) / n) + lo);
  return w;
}
// Random rows: non-uniform steps, some rows repeated (a step of g), narrow
// and broad oscillators and noise, the first row below or at 0.
spectrum random_table(std::uint64_t seed, int rows) {
  random_numbers r{seed};
  spectrum s;
  double x = r.next() < 0.5 ? 0.0 : -r.next();
  const double w0 = 1.0 + 5.0 * r.next(), narrow = 0.001 + 0.01 * r.next();
  for (int i = 0; i < rows; ++i) {
    s.ws.push_back(x);
    const double v = oscillator(x, w0, narrow, 0.01) + oscillator(x, 0.5 * w0, 1.0, 3.0) + 0.01 * (r.next() - 0.5);
    s.impir.push_back(v);
    const double u = r.next();
    x = u < 0.05 ? x : x + 0.02 * (0.1 + 2.0 * r.next() * r.next());
  }
  return s;
}
// Poles at random in [-1.2 W, 1.2 W], on nodes and their mirrors, and far.
std::vector<double> random_poles(std::uint64_t seed, const spectrum& s, int n) {
  random_numbers r{seed ^ 0x5bd1e995U};
  const double top = s.ws.back();
  std::vector<double> w;
  for (int i = 0; i < n; ++i) {
    const double u = r.next();
    if (u < 0.2)
      w.push_back((r.next() < 0.5 ? -1.0 : 1.0) * s.ws[static_cast<std::size_t>(r.next() * s.ws.size())]);
    else if (u < 0.25)
      w.push_back((r.next() - 0.5) * 1e4 * top);
    else
      w.push_back((r.next() - 0.5) * 2.4 * top);
  }
  return w;
}

struct poles_case {
  std::string name;
  spectrum table;
  std::vector<double> poles;
  // The bound is 1e-13 of the largest |value| alone, without the share of
  // the magnitudes of the terms (which on a narrow resonance hides a tilt
  // of every value).
  bool largest_only = false;
};

void PrintTo(const poles_case& c, std::ostream* out) { *out << c.name; }

std::vector<poles_case> cases() {
  std::vector<poles_case> c;
  const oscillator::table ex = oscillator::tabulated(400);
  const spectrum example{ex.ws, ex.impir};
  c.push_back({"example_run_poles", example, run_poles(6000, -8.0, 8.0)});
  std::vector<double> on_nodes;
  for (const double z : example.ws) {
    on_nodes.push_back(z);
    on_nodes.push_back(-z);
  }
  c.push_back({"example_a_pole_on_every_node_and_mirror", example, on_nodes});
  c.push_back({"example_poles_beyond_the_range", example, {-1e300, -1e151, -1e150, -1e6,   -40.0, -20.5, -20.0, -10.5,
                                                           10.5,   19.999, 20.0,   20.001, 41.0,  1e5,   1e150, 1e151,
                                                           1e300,  inf,    -inf,   nan,    10.0,  -10.0, 5.0,   0.0}});
  c.push_back({"example_few_poles", example, {1.999, 2.0}});
  c.push_back({"example_one_pole", example, {-2.0}});
  c.push_back({"uniform_gamma_0.1", oscillators(uniform(0.01, 1001), {2.0}, 0.1), run_poles(6000, -8.0, 8.0)});
  c.push_back({"uniform_gamma_0.005", oscillators(uniform(0.01, 1001), {2.0}, 0.005), run_poles(6000, -8.0, 8.0)});
  c.push_back({"geometric_three_oscillators", oscillators(geometric(1e-3, 1.005, 3001), {0.3, 2.0, 7.0}, 0.05),
               run_poles(6000, -8.0, 8.0)});
  {
    // Five oscillators of widths 0.02 to 0.3 on a fine geometric grid up to
    // W = 12, poles out to 20: the narrow one's large changes of slope, of either
    // sign, cancel in the weights of every box that holds them.
    spectrum s;
    s.ws = geometric(1e-4, 1.003, 3905);
    s.ws.push_back(12.0);
    const double w0[] = {0.15, 0.8, 1.7, 3.3, 6.1}, gamma[] = {0.02, 0.05, 0.1, 0.2, 0.3},
                 strength[] = {0.05, 0.4, 1.0, 2.5, 6.0};
    for (const double x : s.ws) {
      double v = 0.0;
      for (int k = 0; k < 5; ++k) v = v + oscillator(x, w0[k], gamma[k], strength[k]);
      s.impir.push_back(v);
    }
    c.push_back({"geometric_five_oscillators_poles_beyond_the_top", s, run_poles(6000, -20.0, 20.0)});
  }
  {
    // A square-root band edge: large changes of slope next to small values.
    spectrum s;
    for (int i = 0; i <= 2400; ++i) {
      const double x = i * 0.005;
      s.ws.push_back(x);
      s.impir.push_back(x > 3.0 && x < 9.0 ? std::sqrt((x - 3.0) * (9.0 - x)) : 0.0);
    }
    c.push_back({"square_root_band_edge", s, run_poles(6000, -14.4, 14.4)});
  }
  {
    // Steps: every fifth row repeated with another value; g(0) != 0.
    spectrum s;
    for (int i = 0; i <= 2000; ++i) {
      const double x = i * 0.005;
      s.ws.push_back(x);
      s.impir.push_back(1.0 + oscillator(x, 3.0, 0.3, 1.0));
      if (i % 5 == 2) {
        s.ws.push_back(x);
        s.impir.push_back(0.5 * oscillator(x, 3.0, 0.3, 1.0));
      }
    }
    std::vector<double> w = run_poles(3000, -12.0, 12.0);
    for (int i = 2; i <= 2000; i += 50) {
      w.push_back(i * 0.005);  // on a step or a kink
      w.push_back(-(i * 0.005));
    }
    w.push_back(0.0);
    c.push_back({"steps_and_poles_on_them", s, w});
  }
  {
    // Narrow resonances, an odd pair at +-2 of width gamma: a Lorentzian of
    // area 1 at 2 less its mirror, sampled as finely as it is narrow.
    auto pair = [](const std::vector<double>& ws, double gamma) {
      spectrum s;
      s.ws = ws;
      for (const double x : ws) {
        const double u = x - 2.0, v = x + 2.0;
        s.impir.push_back(gamma / pi / (u * u + gamma * gamma) - gamma / pi / (v * v + gamma * gamma));
      }
      return s;
    };
    // Poles on rows, one ulp either side of them, on the grid, between W
    // and 2W and beyond.
    auto sharp_poles = [](const spectrum& s, int grid) {
      const double top = s.ws.back();
      std::vector<double> w = run_poles(grid, -2.0 * top, 2.0 * top);
      for (std::size_t i = 1; i < s.ws.size(); i += s.ws.size() / 150) {
        const double x = s.ws[i];
        for (const double v : {x, std::nextafter(x, inf), std::nextafter(x, -inf), -x}) w.push_back(v);
      }
      for (const double f : {1.0000001, 1.5, 1.999, 2.0, 2.001, 3.0, 20.0})
        for (const double sign : {1.0, -1.0}) w.push_back(sign * f * top);
      return w;
    };
    const spectrum uniform_pair = pair(uniform(1e-3, 10001), 1e-3);
    c.push_back({"narrow_pair_uniform", uniform_pair, sharp_poles(uniform_pair, 1500)});
    // Rows clustered geometrically about the resonance, W = 5.
    std::vector<double> clustered = {0.0, 2.0, 5.0};
    for (double d = 1e-7; d < 3.0; d = d * 1.0125) {
      if (2.0 - d > 0.0) clustered.push_back(2.0 - d);
      clustered.push_back(2.0 + d);
    }
    std::sort(clustered.begin(), clustered.end());
    const spectrum clustered_pair = pair(clustered, 1e-4);
    c.push_back({"narrow_pair_clustered", clustered_pair, sharp_poles(clustered_pair, 3000)});
    // A log grid from 1e-8 to 10.
    std::vector<double> logarithmic = {0.0};
    for (int k = 0; k <= 3000; ++k) logarithmic.push_back(1e-8 * std::pow(10.0, 9.0 * k / 3000.0));
    const spectrum log_pair = pair(logarithmic, 1e-3);
    c.push_back({"narrow_pair_log_grid", log_pair, sharp_poles(log_pair, 3000)});
    // A resonance of width 1e-4 resolved very finely, the poles of a run:
    // rows clustered about it, and 100001 uniform rows up to 20 (every
    // 29th pole of the run, for the reference's time, and those next to
    // the resonance, where the largest values are). The boxes of the
    // tree that hold it are far wider than it, their changes of slope large
    // and cancelling; a change of slope off by 1e-19 of their sum tilted
    // every value by 3e-11, five times 1e-13 of the largest |value|, the
    // bound here.
    const spectrum clustered_run = pair(clustered, 1e-4);
    c.push_back({"narrow_pair_clustered_run_poles", clustered_run, run_poles(6000, -8.0, 8.0), true});
    const std::vector<double> all = run_poles(6000, -8.0, 8.0);
    std::vector<double> every_29th;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (i % 29 == 0 || std::fabs(std::fabs(all[i]) - 2.0) < 0.02) every_29th.push_back(all[i]);
    const spectrum fine_uniform_pair = pair(uniform(2e-4, 100001), 1e-4);
    c.push_back({"narrow_pair_fine_uniform_run_poles", fine_uniform_pair, every_29th, true});
  }
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    const spectrum s = random_table(seed, 500 + 700 * static_cast<int>(seed));
    c.push_back({"random_" + std::to_string(seed), s, random_poles(seed, s, 3000)});
  }
  return c;
}

std::string text(double x) {
  char s[32];
  std::snprintf(s, sizeof s, "%.3g", x);
  return s;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

class ExactPoles : public ::testing::TestWithParam<poles_case> {};

// Every method against the reference of the closed form from the rows
// (support/exact_reference.h): within 1e-13 of the largest |value| of the
// case, or 1e-15 of the sum of the magnitudes of the terms of the summation
// by parts where that is larger (the rounding of values that cancel), for
// the tree, the automatic choice, the direct sum and each pole alone;
// exact_pole's events everywhere, and its very values at an end, on a jump
// and where the value is not finite. The reference loses (w / W)^2 of its
// precision beyond W: poles beyond 30 W are left to the series' own test.
TEST_P(ExactPoles, WithinOneBoundOfTheReferenceWhateverSumsThem) {
  const poles_case& c = GetParam();
  const exact_table t = c.table.prepared();
  std::vector<exact_value> direct;
  std::vector<exact_reference::result> reference(c.poles.size());
  std::vector<bool> compared(c.poles.size(), false);
  double largest = 0.0;
  for (std::size_t i = 0; i < c.poles.size(); ++i) {
    const double w = c.poles[i];
    direct.push_back(exact_pole(t, w));
    if (direct.back().event != exact_event::none || !std::isfinite(direct.back().value) ||
        !(std::fabs(w) <= 30.0 * t.top))
      continue;
    reference[i] = exact_reference::at(c.table.ws, c.table.impir, w);
    compared[i] = true;
    largest = std::max(largest, std::fabs(static_cast<double>(reference[i].value)));
  }
  auto bound = [&](std::size_t i) {
    return c.largest_only ? 1e-13 * largest
                          : std::max(1e-13 * largest, 1e-15 * static_cast<double>(reference[i].magnitude));
  };
  for (const exact_method method : {exact_method::tree, exact_method::automatic, exact_method::direct}) {
    exact_options options;
    options.method = method;
    const std::vector<exact_value> fast = exact_poles(t, c.poles, options);
    ASSERT_EQ(fast.size(), c.poles.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < c.poles.size(); ++i) {
      const double w = c.poles[i];
      ASSERT_EQ(fast[i].event, direct[i].event) << "w = " << w;
      if (direct[i].event != exact_event::none || !std::isfinite(direct[i].value)) {
        ASSERT_TRUE(same_bits(fast[i].value, direct[i].value)) << "w = " << w << ": " << fast[i].value;
        continue;
      }
      if (!compared[i]) continue;
      const double error = static_cast<double>(std::fabs(fast[i].value - reference[i].value));
      worst = std::max(worst, error / bound(i));
      ASSERT_LE(error, bound(i)) << "w = " << w << ", method " << static_cast<int>(method);
    }
    RecordProperty(method == exact_method::tree        ? "tree_error"
                   : method == exact_method::automatic ? "automatic_error"
                                                       : "direct_error",
                   text(worst));
  }
  // Each pole alone, as a poles file of one pole gives it.
  for (std::size_t i = 0; i < c.poles.size(); i += 97) {
    if (!compared[i]) continue;
    const double one = exact_poles(t, std::vector<double>{c.poles[i]})[0].value;
    EXPECT_LE(std::fabs(one - reference[i].value), bound(i)) << "w = " << c.poles[i] << " alone";
  }
  RecordProperty("largest", text(largest));
}

// The work shared among threads, and smaller leaves, change no bit.
TEST_P(ExactPoles, SameBitsForEveryThreadCount) {
  const poles_case& c = GetParam();
  const exact_table t = c.table.prepared();
  exact_options options;
  options.method = exact_method::tree;
  const std::vector<exact_value> one = exact_poles(t, c.poles, options);
  for (const int threads : {2, 3, 8}) {
    options.threads = threads;
    const std::vector<exact_value> many = exact_poles(t, c.poles, options);
    for (std::size_t i = 0; i < c.poles.size(); ++i)
      ASSERT_TRUE(same_bits(one[i].value, many[i].value)) << threads << " threads, w = " << c.poles[i];
  }
  const std::vector<exact_value> plain = exact_poles(t, c.poles, 5);
  const std::vector<exact_value> single = exact_poles(t, c.poles);
  for (std::size_t i = 0; i < c.poles.size(); ++i) ASSERT_TRUE(same_bits(plain[i].value, single[i].value));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactPoles, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<poles_case>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

// A leaf of one node and point reaches the deepest level of the tree with
// every route between boxes taken; the values stay within the bound.
TEST(ExactPolesTree, SmallLeavesAndDeepTrees) {
  const spectrum s = random_table(11, 900);
  const exact_table t = s.prepared();
  const std::vector<double> w = random_poles(11, s, 1500);
  double largest = 0.0;
  std::vector<exact_reference::result> r(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (exact_pole(t, w[i]).event != exact_event::none || !(std::fabs(w[i]) <= 30.0 * t.top)) continue;
    r[i] = exact_reference::at(s.ws, s.impir, w[i]);
    largest = std::max(largest, std::fabs(static_cast<double>(r[i].value)));
  }
  for (const std::int32_t leaf : {1, 2, 5, 200}) {
    exact_options options;
    options.method = exact_method::tree;
    options.leaf = leaf;
    const std::vector<exact_value> v = exact_poles(t, w, options);
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (v[i].event != exact_event::none || !(std::fabs(w[i]) <= 30.0 * t.top)) continue;
      const double bound = std::max(1e-13 * largest, 1e-15 * static_cast<double>(r[i].magnitude));
      ASSERT_LE(std::fabs(v[i].value - r[i].value), bound) << "leaf " << leaf << ", w = " << w[i];
    }
  }
}

// A run sums its blocks of poles against one table side of the tree
// (exact_sums): each block, whatever its reach (inside W, out to 2W, on the
// nodes), gets the bits that the block alone gets, on every thread count.
TEST(ExactPolesTree, TheTableSideServesEveryBlock) {
  for (const poles_case& c : cases()) {
    if (c.name != "random_1" && c.name != "steps_and_poles_on_them" && c.name != "narrow_pair_clustered") continue;
    const exact_table t = c.table.prepared();
    const double top = t.top;
    std::vector<std::vector<double>> blocks = {run_poles(700, -0.5 * top, 0.5 * top),
                                               run_poles(900, 0.5 * top, 1.9 * top), c.poles};
    blocks[1].push_back(-top);
    blocks[1].push_back(top);
    for (const int threads : {1, 4}) {
      exact_options options;
      options.method = exact_method::tree;
      options.threads = threads;
      exact_sums sums(t);
      for (const std::vector<double>& w : blocks) {
        const std::vector<exact_value> run = sums.values(w, options);
        const std::vector<exact_value> alone = exact_poles(t, w, options);
        ASSERT_EQ(run.size(), w.size());
        for (std::size_t i = 0; i < w.size(); ++i) {
          EXPECT_EQ(run[i].event, alone[i].event);
          ASSERT_TRUE(same_bits(run[i].value, alone[i].value)) << c.name << ", w = " << w[i];
        }
      }
    }
  }
}

// Tables the tree does not take (NaN values, huge magnitudes, nodes next to
// 0 on the scale of W, where the direct sum cancels exactly) and no poles at all: exact_pole's values.
TEST(ExactPolesTree, OtherTablesAreSummedDirectly) {
  const std::vector<double> w = run_poles(200, -3.0, 3.0);
  const std::vector<spectrum> tables = {
      {{0.0, 1.0, 2.0, 3.0}, {0.0, nan, 1.0, 0.5}},
      {{0.0, 1.0, 2.0, 3.0}, {0.0, 1e200, -1e200, 0.0}},
      {{0.0, 1e-200, 2e-200}, {0.0, 1.0, 0.0}},
      {{0.0, 1e-20, 3e-20, 1.0, 2.0}, {0.0, 1e8, -1e8, 0.5, 0.0}},
  };
  for (const spectrum& s : tables) {
    const exact_table t = s.prepared();
    exact_options options;
    options.method = exact_method::tree;
    const std::vector<exact_value> v = exact_poles(t, w, options);
    for (std::size_t i = 0; i < w.size(); ++i) {
      const exact_value d = exact_pole(t, w[i]);
      EXPECT_EQ(v[i].event, d.event);
      EXPECT_TRUE(same_bits(v[i].value, d.value)) << w[i] << ": " << v[i].value << " " << d.value;
    }
    EXPECT_TRUE(exact_poles(t, std::vector<double>{}, options).empty());
  }
}

// Beyond 2W the transform of an odd table is the series
//   -(2 / pi) times the sum over odd n of M(n) / w^(n+1),
// M(n) the integral of x^n g(x) over [0, W], which converges for |w| > W;
// its moments, computed here in long double segment by segment from the
// rows, owe nothing to the nodes' weights. There the logarithms of w - z
// and w + z in a node sum cancel to the last bits, which once gave values of
// the wrong sign and growing with w (2e-7 at 1e6 W on a step table, where
// the value is -2e-13): the values must follow the series, one pole at a time
// and many at once, on the same bits.
TEST(ExactPolesFar, FollowTheSeriesOfTheMoments) {
  // The moments m(n) of s^n g over [0, 1], s = x / W, for odd n; the series
  // at w is then the sum of m(n) v^(n+1), v = W / w.
  constexpr int terms = 41;
  const auto moments = [](const spectrum& t) {
    const long double top = t.ws.back();
    std::vector<long double> m;
    for (int n = 1; n < 2 * terms; n += 2) {
      long double sum = 0.0L;
      for (std::size_t k = 1; k < t.ws.size(); ++k) {
        const long double s0 = t.ws[k - 1] / top, s1 = t.ws[k] / top, h = s1 - s0;
        if (h == 0.0L) continue;
        const auto power_integral = [&](int p) {  // of s^p over [s0, s1]
          return (std::pow(s1, p + 1) - std::pow(s0, p + 1)) / (p + 1);
        };
        const long double i0 = power_integral(n), i1 = power_integral(n + 1);
        sum += (t.impir[k - 1] * (s1 * i0 - i1) + t.impir[k] * (i1 - s0 * i0)) / h;
      }
      m.push_back(sum);
    }
    return m;
  };
  const auto moment_series = [](const std::vector<long double>& m, double top, double wd) {
    const long double v = static_cast<long double>(top) / wd;
    long double sum = 0.0L, vn = v * v;  // v^(n+1)
    for (const long double mn : m) {
      sum += mn * vn;
      vn *= v * v;
    }
    return -2.0L * sum / std::numbers::pi_v<long double>;
  };
  const std::vector<spectrum> tables = {
      oscillators(uniform(0.01, 1001), {2.0, 5.0}, 0.1),
      oscillators(geometric(1e-3, 1.01, 900), {0.3, 1.0, 3.0}, 0.05),
      {{0.0, 1.0, 3.0, 3.0, 10.0}, {0.0, 1.0, 1.0, 0.5, 0.5}},  // steps, and g(W) != 0
      {{0.0, 2.0, 4.0}, {1.0, -1.0, 0.25}},                     // g(0) != 0: a jump at 0
  };
  for (const spectrum& s : tables) {
    const exact_table t = s.prepared();
    const double top = s.ws.back();
    const std::vector<long double> m = moments(s);
    std::vector<double> w;
    for (const double f : {2.0 + 0x1p-40, 2.5, 4.0, 30.0, 1e3, 1e5, 1e6, 1e7, 1e9, 1e12, 1e16, 1e20, 1e100})
      for (const double sign : {1.0, -1.0}) w.push_back(sign * f * top);
    const std::vector<exact_value> many = exact_poles(t, w);
    for (std::size_t i = 0; i < w.size(); ++i) {
      SCOPED_TRACE("w = " + text(w[i]) + ", W = " + text(top));
      const exact_value one = exact_pole(t, w[i]);
      EXPECT_EQ(one.event, exact_event::none);
      EXPECT_TRUE(same_bits(many[i].value, one.value)) << many[i].value << " " << one.value;
      const long double want = moment_series(m, top, w[i]);
      EXPECT_LE(std::fabs(static_cast<long double>(one.value) - want), 1e-13L * std::fabs(want))
          << one.value << " against " << static_cast<double>(want);
    }
  }
}

}  // namespace
