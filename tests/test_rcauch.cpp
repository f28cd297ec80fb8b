// rcauch and r104f1: the principal value against closed forms, the folded
// abscissae and call order, the pole on an end, outside the range and at the
// midpoint, reversed limits, the fort.21 accuracy records and the NaN ends.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "counting_integrand.h"
#include "dispersion/gauss_table.h"
#include "dispersion/rcauch.h"
#include "dispersion/rgauss.h"
#include "e2e.h"
#include "recordio/units.h"

namespace {

namespace fs = std::filesystem;
using dispersion::r104f1;
using dispersion::rcauch;
using dispersion::rgauss;
using probe::count;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const std::string accuracy_text = " ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED";
const std::string end_point_text = " *****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT";

// What a computation left behind when run as a whole program in a scratch
// directory: its value and integrand call count, standard output and error,
// and the records of fort.21 (if the file was created).
struct outcome {
  e2e::run_result run;
  double value = 0.0;
  std::size_t calls = 0;
  bool has_fort21 = false;
  std::vector<std::string> fort21;
};

// Runs body() -> {value, calls} in a child process that ends the run normally.
template <class Body>
outcome in_child(Body body) {
  const fs::path dir = e2e::scratch_dir();
  outcome o;
  o.run = e2e::run_function(
      [&body] {
        recordio::start_run("test_rcauch");
        const std::pair<double, std::size_t> r = body();
        std::ofstream("result") << std::bit_cast<std::uint64_t>(r.first) << ' ' << r.second << '\n';
        recordio::end_run();
      },
      dir);
  std::ifstream in(dir / "result");
  std::uint64_t bits = 0;
  in >> bits >> o.calls;
  o.value = std::bit_cast<double>(bits);
  o.has_fort21 = fs::exists(dir / "fort.21");
  if (o.has_fort21) o.fort21 = e2e::records(e2e::read_file(dir / "fort.21"));
  return o;
}

// The numbers that follow `text` in a record, or an empty list (and a test
// failure) when the record does not start with it.
std::vector<double> values_after(const std::string& record, const std::string& text) {
  std::vector<double> v;
  EXPECT_EQ(record.substr(0, text.size()), text);
  if (record.substr(0, text.size()) != text) return v;
  const char* p = record.data() + text.size();
  const char* end = record.data() + record.size();
  while (p < end) {
    while (p < end && *p == ' ') ++p;
    if (p == end) break;
    double x = 0.0;
    const auto [next, ec] = std::from_chars(p, end, x);
    EXPECT_EQ(ec, std::errc()) << record;
    if (ec != std::errc()) break;
    v.push_back(x);
    p = next;
  }
  return v;
}

TEST(Rcauch, SimplePoleAgainstTheLogarithm) {
  const outcome o = in_child([] {
    const double s = 0.3;
    auto f = count([s](double x) { return 1.0 / (s - x); });
    return std::make_pair(rcauch(f, -1.0, 2.0, s, 0.001), f.seen.size());
  });
  EXPECT_EQ(o.run.status, 0);
  EXPECT_NEAR(o.value, std::log(1.3 / 1.7), 1e-10);
  EXPECT_EQ(o.run.out, "");
  EXPECT_EQ(o.run.err, "");
  EXPECT_FALSE(o.has_fort21);
}

TEST(Rcauch, NonCancellingPoleWritesOneAccuracyRecord) {
  // The folded integrand of -1/|x| at s = 0 is -2/t: [0, 8] is halved down to
  // [0, 2^-30], whose half-length no longer moves 1 + (1e-6 / 8) * half off 1.
  const outcome o = in_child([] {
    auto f = count([](double x) { return -1.0 / std::fabs(x); });
    return std::make_pair(rcauch(f, -8.0, 8.0, 0.0, 0.001), f.seen.size());
  });
  EXPECT_EQ(o.run.status, 0);
  EXPECT_EQ(o.run.out, "");
  ASSERT_EQ(o.fort21.size(), 1u);
  EXPECT_EQ(values_after(o.fort21[0], accuracy_text), (std::vector<double>{0.0, 0x1p-31, 0.0}));
  EXPECT_TRUE(std::isfinite(o.value));
}

TEST(Rcauch, PoleOnAnEndWritesTheEndPointLine) {
  struct end_case {
    double a, b, s;
  };
  for (const end_case c : {end_case{-8.0, 8.0, -8.0}, end_case{-8.0, 8.0, 8.0}, end_case{2.0, -1.0, 2.0},
                           end_case{1.0, 1.0, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b << " s " << c.s);
    const outcome o = in_child([c] {
      auto f = count([](double x) { return x; });
      return std::make_pair(rcauch(f, c.a, c.b, c.s, 0.001), f.seen.size());
    });
    EXPECT_EQ(o.run.status, 0);
    EXPECT_EQ(o.calls, 0u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(o.value), std::bit_cast<std::uint64_t>(0.0));
    const auto lines = e2e::records(o.run.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(values_after(lines[0], end_point_text), (std::vector<double>{c.a, c.b, c.s}));
    EXPECT_FALSE(o.has_fort21);
  }
}

TEST(Rcauch, EqualLimitsWithThePoleElsewhereGiveZero) {
  const outcome o = in_child([] {
    auto f = count([](double x) { return x; });
    return std::make_pair(rcauch(f, 1.0, 1.0, 0.5, 0.001), f.seen.size());
  });
  EXPECT_EQ(o.value, 0.0);
  EXPECT_EQ(o.calls, 0u);
  EXPECT_EQ(o.run.out, "");
}

TEST(Rcauch, PoleOutsideTheRangeIsPlainRgauss) {
  for (const double s : {3.0, -3.0}) {
    auto f = count([s](double x) { return 1.0 / (s - x); });
    auto g = f;
    const double r = rcauch(f, -1.0, 2.0, s, 0.001);
    EXPECT_EQ(r, rgauss(g, -1.0, 2.0, 0.001));
    EXPECT_EQ(f.seen, g.seen);
    EXPECT_NEAR(r, std::log(std::fabs(s + 1.0) / std::fabs(s - 2.0)), 1e-9);
  }
}

TEST(Rcauch, MidpointPoleFoldsTheWholeRange) {
  // At s = 0 on [-1, 1] the mirror image ends on b: the outer piece is empty
  // and never calls f, and the result is the folded integral over [0, 1].
  auto f = count([](double x) { return std::exp(x) / (0.0 - x); });
  auto g = f;
  const double r = rcauch(f, -1.0, 1.0, 0.0, 0.001);
  EXPECT_EQ(r, r104f1(g, 0.0, 1.0, 0.0, 0.001));
  EXPECT_EQ(f.seen, g.seen);
  EXPECT_NEAR(r, -2.0 * 1.0572508753757285, 1e-6);  // -2 Shi(1)
}

TEST(Rcauch, ReversedLimitsGiveTheNegativeIntegral) {
  // For a > b the mirror image reaches beyond the range, to (s + s) - a for
  // s <= mid and to (s + s) - b otherwise; the outer piece removes the excess.
  struct reversed_case {
    double s, expected, lowest, highest;
  };
  for (const reversed_case c : {reversed_case{0.3, -std::log(1.3 / 1.7), -1.4, 2.0},
                                reversed_case{1.5, -std::log(5.0), -1.0, 4.0}}) {
    SCOPED_TRACE(testing::Message() << "s " << c.s);
    auto f = count([s = c.s](double x) { return 1.0 / (s - x); });
    EXPECT_NEAR(rcauch(f, 2.0, -1.0, c.s, 0.001), c.expected, 1e-9);
    double lowest = 0.0;
    double highest = 0.0;
    for (double x : f.seen) {
      lowest = std::min(lowest, x);
      highest = std::max(highest, x);
    }
    EXPECT_GE(lowest, c.lowest);
    EXPECT_LT(lowest, c.lowest + 0.05);
    EXPECT_LE(highest, c.highest);
    EXPECT_GT(highest, c.highest - 0.05);
  }
}

TEST(R104f1, AbscissaeAreRoundedFromTheFoldCentre) {
  // One accepted try of 48 calls; each node calls f at (s + centre) + u,
  // (s - centre) - u, (s + centre) - u, (s - centre) + u, in this order. With
  // s = 0.3 on [0, 0.7] about half of these differ in the last bit from
  // s + (centre + u) and its like.
  auto f = count([](double x) { return std::exp(x); });
  const double s = 0.3;
  r104f1(f, 0.0, 0.7, s, 0.001);
  ASSERT_EQ(f.seen.size(), 48u);
  const double sp = s + 0.35;
  const double sm = s - 0.35;
  for (int i = 0; i < 12; ++i) {
    const double u = dispersion::gauss_x[i] * 0.35;
    EXPECT_EQ(f.seen[4 * i], sp + u) << "node " << i + 1;
    EXPECT_EQ(f.seen[4 * i + 1], sm - u) << "node " << i + 1;
    EXPECT_EQ(f.seen[4 * i + 2], sp - u) << "node " << i + 1;
    EXPECT_EQ(f.seen[4 * i + 3], sm + u) << "node " << i + 1;
  }
  auto g = count([](double x) { return x; });
  EXPECT_EQ(r104f1(g, 0.5, 0.5, s, 0.001), 0.0);
  EXPECT_TRUE(g.seen.empty());
}

TEST(Rcauch, OverwritingIntegrandChangesNothing) {
  auto plain = count([](double x) { return std::cos(3.0 * x) / (0.7 - x); });
  auto scribbling = plain;
  scribbling.scribble = true;
  EXPECT_EQ(rcauch(plain, -2.0, 3.0, 0.7, 0.001), rcauch(scribbling, -2.0, 3.0, 0.7, 0.001));
  EXPECT_EQ(plain.seen, scribbling.seen);
}

TEST(R104f1, NaNEndsTheWalkAfterAtMostOneRecord) {
  // A NaN integrand or limit would make the walk cross its interval in pieces
  // at the halving limit, one record each, or never end; the walk ends with
  // NaN at the first piece accepted at the limit. The last case is a folded
  // interval three subnormal spacings long: its halves can no longer be split.
  struct nan_case {
    const char* name;
    double a, b, s;
    bool nan_integrand;
  };
  const double tiny = std::numeric_limits<double>::denorm_min();
  for (const nan_case c : {nan_case{"NaN integrand", 0.0, 1.0, 0.0, true},
                           nan_case{"NaN upper limit", 0.0, nan, 0.5, false},
                           nan_case{"NaN lower limit", nan, 1.0, 0.5, false},
                           nan_case{"NaN fold centre", 0.0, 1.0, nan, false},
                           nan_case{"unsplittable", 0.0, 3.0 * tiny, 0.5, true}}) {
    SCOPED_TRACE(c.name);
    const outcome o = in_child([c] {
      auto f = count([c](double x) { return c.nan_integrand ? nan : x; }, 100000);
      return std::make_pair(r104f1(f, c.a, c.b, c.s, 0.001), f.seen.size());
    });
    EXPECT_EQ(o.run.status, 0);
    EXPECT_TRUE(std::isnan(o.value));
    EXPECT_LT(o.calls, 100000u);
    ASSERT_EQ(o.fort21.size(), 1u);
    const auto v = values_after(o.fort21[0], accuracy_text);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(std::isnan(v[2]), std::isnan(c.s));
  }
}

TEST(Rcauch, NaNPoleGivesNaN) {
  const outcome o = in_child([] {
    auto f = count([](double x) { return 1.0 / (0.3 - x); }, 100000);
    return std::make_pair(rcauch(f, -1.0, 2.0, nan, 0.001), f.seen.size());
  });
  EXPECT_EQ(o.run.status, 0);
  EXPECT_TRUE(std::isnan(o.value));
  EXPECT_LE(o.fort21.size(), 1u);
  EXPECT_EQ(o.run.out, "");
}

}  // namespace
