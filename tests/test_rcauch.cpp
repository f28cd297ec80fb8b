// rcauch and r104f1: the principal value against closed forms, the folded
// abscissae and call order, the pole on an end, outside the range and at the
// midpoint, reversed limits, the accuracy events, the non-finite ends, and
// walks cut short by a stop or a failure to obtain memory.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/diagnostics.h>
#include <quorvel-suite/dispersion/gauss_table.h>
#include <quorvel-suite/dispersion/rcauch.h>
#include <quorvel-suite/dispersion/rgauss.h>

#include "support/counting_integrand.h"

namespace core = quorvel_suite::core;
namespace dispersion = quorvel_suite::dispersion;

namespace {

using dispersion::diagnostics;
using dispersion::event_kind;
using dispersion::r104f1;
using dispersion::rcauch;
using dispersion::rgauss;
using probe::count;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// What a computation returned and recorded: its value, the integrand call
// count, and the values of its end-point and accuracy events in order.
struct outcome {
  double value = 0.0;
  std::size_t calls = 0;
  diagnostics d;
  std::vector<std::vector<double>> end_points;
  std::vector<std::vector<double>> accuracy;
};

// Runs body(d) -> {value, calls} and sorts out what it recorded.
template <class Body>
outcome run(Body body) {
  outcome o;
  const std::pair<double, std::size_t> r = body(o.d);
  o.value = r.first;
  o.calls = r.second;
  for (const auto& e : o.d.events) {
    const std::vector<double> v = {e.v1, e.v2, e.v3};
    if (e.kind == event_kind::end_point) o.end_points.push_back(v);
    if (e.kind == event_kind::accuracy) o.accuracy.push_back(v);
  }
  return o;
}

TEST(Rcauch, SimplePoleAgainstTheLogarithm) {
  const outcome o = run([](diagnostics& d) {
    const double s = 0.3;
    auto f = count([s](double x) { return 1.0 / (s - x); });
    return std::make_pair(rcauch(f, -1.0, 2.0, s, 0.001, d), f.seen.size());
  });
  EXPECT_NEAR(o.value, std::log(1.3 / 1.7), 1e-10);
  EXPECT_TRUE(o.d.events.empty());
  EXPECT_FALSE(o.d.cut);
}

TEST(Rcauch, NonCancellingPoleWritesOneAccuracyRecord) {
  // The folded integrand of -1/|x| at s = 0 is -2/t: [0, 8] is halved down to
  // [0, 2^-30], whose half-length no longer moves 1 + (1e-6 / 8) * half off 1.
  const outcome o = run([](diagnostics& d) {
    auto f = count([](double x) { return -1.0 / std::fabs(x); });
    return std::make_pair(rcauch(f, -8.0, 8.0, 0.0, 0.001, d), f.seen.size());
  });
  EXPECT_TRUE(o.end_points.empty());
  ASSERT_EQ(o.accuracy.size(), 1u);
  EXPECT_EQ(o.accuracy[0], (std::vector<double>{0.0, 0x1p-31, 0.0}));
  EXPECT_TRUE(std::isfinite(o.value));
}

TEST(Rcauch, PoleOnAnEndWritesTheEndPointLine) {
  struct end_case {
    double a, b, s;
  };
  for (const end_case c :
       {end_case{-8.0, 8.0, -8.0}, end_case{-8.0, 8.0, 8.0}, end_case{2.0, -1.0, 2.0}, end_case{1.0, 1.0, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b << " s " << c.s);
    const outcome o = run([c](diagnostics& d) {
      auto f = count([](double x) { return x; });
      return std::make_pair(rcauch(f, c.a, c.b, c.s, 0.001, d), f.seen.size());
    });
    EXPECT_EQ(o.calls, 0u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(o.value), std::bit_cast<std::uint64_t>(0.0));
    ASSERT_EQ(o.end_points.size(), 1u);
    EXPECT_EQ(o.end_points[0], (std::vector<double>{c.a, c.b, c.s}));
    EXPECT_TRUE(o.accuracy.empty());
  }
}

TEST(Rcauch, EqualLimitsWithThePoleElsewhereGiveZero) {
  const outcome o = run([](diagnostics& d) {
    auto f = count([](double x) { return x; });
    return std::make_pair(rcauch(f, 1.0, 1.0, 0.5, 0.001, d), f.seen.size());
  });
  EXPECT_EQ(o.value, 0.0);
  EXPECT_EQ(o.calls, 0u);
  EXPECT_TRUE(o.d.events.empty());
}

TEST(Rcauch, PoleOutsideTheRangeIsPlainRgauss) {
  for (const double s : {3.0, -3.0}) {
    auto f = count([s](double x) { return 1.0 / (s - x); });
    auto g = f;
    diagnostics d;
    const double r = rcauch(f, -1.0, 2.0, s, 0.001, d);
    EXPECT_TRUE(d.events.empty());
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
  diagnostics d;
  const double r = rcauch(f, -1.0, 1.0, 0.0, 0.001, d);
  EXPECT_EQ(r, r104f1(g, 0.0, 1.0, 0.0, 0.001, d));
  EXPECT_EQ(f.seen, g.seen);
  EXPECT_NEAR(r, -2.0 * 1.0572508753757285, 1e-6);  // -2 Shi(1)
}

TEST(Rcauch, ReversedLimitsGiveTheNegativeIntegral) {
  // For a > b the mirror image reaches beyond the range, to (s + s) - a for
  // s <= mid and to (s + s) - b otherwise; the outer piece removes the excess.
  struct reversed_case {
    double s, expected, lowest, highest;
  };
  for (const reversed_case c :
       {reversed_case{0.3, -std::log(1.3 / 1.7), -1.4, 2.0}, reversed_case{1.5, -std::log(5.0), -1.0, 4.0}}) {
    SCOPED_TRACE(testing::Message() << "s " << c.s);
    auto f = count([s = c.s](double x) { return 1.0 / (s - x); });
    diagnostics d;
    EXPECT_NEAR(rcauch(f, 2.0, -1.0, c.s, 0.001, d), c.expected, 1e-9);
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
  diagnostics d;
  r104f1(f, 0.0, 0.7, s, 0.001, d);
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
  EXPECT_EQ(r104f1(g, 0.5, 0.5, s, 0.001, d), 0.0);
  EXPECT_TRUE(d.events.empty());
  EXPECT_TRUE(g.seen.empty());
}

TEST(Rcauch, OverwritingIntegrandChangesNothing) {
  auto plain = count([](double x) { return std::cos(3.0 * x) / (0.7 - x); });
  auto scribbling = plain;
  scribbling.scribble = true;
  diagnostics d;
  EXPECT_EQ(rcauch(plain, -2.0, 3.0, 0.7, 0.001, d), rcauch(scribbling, -2.0, 3.0, 0.7, 0.001, d));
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
  for (const nan_case c :
       {nan_case{"NaN integrand", 0.0, 1.0, 0.0, true}, nan_case{"NaN upper limit", 0.0, nan, 0.5, false},
        nan_case{"NaN lower limit", nan, 1.0, 0.5, false}, nan_case{"NaN fold centre", 0.0, 1.0, nan, false},
        nan_case{"unsplittable", 0.0, 3.0 * tiny, 0.5, true}}) {
    SCOPED_TRACE(c.name);
    const outcome o = run([c](diagnostics& d) {
      auto f = count([c](double x) { return c.nan_integrand ? nan : x; }, 100000);
      return std::make_pair(r104f1(f, c.a, c.b, c.s, 0.001, d), f.seen.size());
    });
    EXPECT_TRUE(std::isnan(o.value));
    EXPECT_LT(o.calls, 100000u);
    ASSERT_EQ(o.accuracy.size(), 1u);
    EXPECT_EQ(std::isnan(o.accuracy[0][2]), std::isnan(c.s));
  }
}

TEST(Rcauch, NaNPoleGivesNaN) {
  const outcome o = run([](diagnostics& d) {
    auto f = count([](double x) { return 1.0 / (0.3 - x); }, 100000);
    return std::make_pair(rcauch(f, -1.0, 2.0, nan, 0.001, d), f.seen.size());
  });
  EXPECT_TRUE(std::isnan(o.value));
  EXPECT_LE(o.accuracy.size(), 1u);
  EXPECT_TRUE(o.end_points.empty());
}

TEST(R104f1, InfiniteTotalEndsTheWalkAfterAtMostOneRecord) {
  // An infinite integrand, or finite values whose sums overflow, would make
  // the walk cross the rest of its interval in pieces at the halving limit,
  // for ever in practice; it ends as soon as its total is not finite.
  struct infinite_case {
    const char* name;
    double value;  // the integrand's value for t > 0.75
    bool infinite;
  };
  for (const infinite_case c : {infinite_case{"infinity", inf, true}, infinite_case{"minus infinity", -inf, true},
                                infinite_case{"overflowing sums", 1e308, true}}) {
    SCOPED_TRACE(c.name);
    const outcome o = run([c](diagnostics& d) {
      auto f = count([c](double x) { return std::fabs(x) > 0.75 ? c.value : 1.0; }, 100000);
      return std::make_pair(r104f1(f, 0.0, 1.0, 0.0, 0.001, d), f.seen.size());
    });
    EXPECT_FALSE(std::isfinite(o.value));
    EXPECT_LT(o.calls, 100000u);
    EXPECT_LE(o.accuracy.size(), 1u);
  }
  // rgauss likewise, over the outer piece of a range.
  auto f = count([](double x) { return x > 0.9 ? inf : 1.0; }, 100000);
  EXPECT_FALSE(std::isfinite(rgauss(f, 0.0, 1.0, 0.001)));
  EXPECT_LT(f.seen.size(), 100000u);
}

TEST(Rcauch, APolintStopEndsTheWalkWithTheEventsBeforeIt) {
  // An integrand that stops (as polint does) at its 1000th call: the accuracy
  // record of the non-cancelling pole, met before it, stays; nothing follows
  // the stop, and the walk calls the integrand at most to the end of that try.
  const outcome o = run([](diagnostics& d) {
    std::size_t calls = 0;
    auto f = [&calls, &d](double& x) {
      if (++calls == 3000) d.polint_stop();
      return -1.0 / std::fabs(x);
    };
    const double r = rcauch(f, -8.0, 8.0, 0.0, 0.001, d);
    return std::make_pair(r, calls);
  });
  EXPECT_TRUE(o.d.cut);
  ASSERT_EQ(o.d.events.size(), 2u);
  EXPECT_EQ(o.d.events[0].kind, event_kind::accuracy);
  EXPECT_EQ(o.d.events[1].kind, event_kind::polint_stop);
  EXPECT_LT(o.calls, 3000u + 48u);
  // Stopped in the outer piece, the folded walk is never started.
  const outcome outer = run([](diagnostics& d) {
    std::size_t calls = 0;
    auto f = [&calls, &d](double& x) {
      if (++calls == 1) d.polint_stop();
      return 1.0 / (0.3 - x);
    };
    const double r = rcauch(f, -1.0, 2.0, 0.3, 0.001, d);
    return std::make_pair(r, calls);
  });
  EXPECT_EQ(outer.calls, 24u);
  ASSERT_EQ(outer.d.events.size(), 1u);
  EXPECT_EQ(outer.d.events[0].kind, event_kind::polint_stop);
}

TEST(Guarded, AFailureToObtainMemoryCutsThePoleAfterItsEvents) {
  diagnostics d;
  const double r = dispersion::guarded(d, [&d]() -> double {
    d.accuracy(1.0, 2.0, 3.0);
    throw std::bad_alloc();
  });
  EXPECT_EQ(r, 0.0);
  EXPECT_TRUE(d.cut);
  EXPECT_TRUE(d.out_of_memory);
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].kind, event_kind::accuracy);
  EXPECT_EQ(d.failed_bytes, 0u);  // a plain bad_alloc: the size is not known
  // A failure that carries its size keeps it for the message.
  diagnostics counted;
  dispersion::guarded(counted, []() -> double { throw core::out_of_memory(4096); });
  EXPECT_TRUE(counted.out_of_memory);
  EXPECT_EQ(counted.failed_bytes, 4096u);
  diagnostics fine;
  EXPECT_EQ(dispersion::guarded(fine, [] { return 2.5; }), 2.5);
  EXPECT_FALSE(fine.cut || fine.out_of_memory);
}

}  // namespace
