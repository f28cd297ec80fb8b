// The integrand principal (worked values, tabulated frequencies, signed zero,
// equal frequencies and the stop below them), and the bucket lookup against
// the bisection.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/dispersion/table_routines.h>

namespace dispersion = quorvel_suite::dispersion;

namespace {

using dispersion::diagnostics;
using dispersion::event_kind;
using dispersion::locate;
using dispersion::principal;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A table and a pole, as the integrand of one pole sees them.
struct pole_table {
  pole_table(std::vector<double> ws_, std::vector<double> impir_, double w_)
      : ws(std::move(ws_)), impir(std::move(impir_)), w(w_),
        t(std::make_unique<dispersion::spectrum>(ws.data(), impir.data(), static_cast<std::int32_t>(ws.size()))) {}
  std::vector<double> ws, impir;
  double w;
  std::unique_ptr<dispersion::spectrum> t;
  diagnostics d;
  double operator()(double& x) { return principal(x, *t, w, d); }
};

TEST(Principal, WorkedValues) {
  pole_table principal({0.0, 1.0, 2.0}, {0.0, 1.0, 0.0}, 3.0);
  struct principal_case {
    double x, value, after;
  };
  const principal_case cases[] = {
      {0.5, 0.2, 0.5},                    // j = 1, k = 1, v = 0.5
      {-0.5, -0.14285714285714285, 0.5},  // -0.5 / 3.5
      {2.5, -1.0, 2.5},                   // j = 3, k = 2, extrapolated v = -0.5
      {-0.0, -0.0, 0.0},
  };
  for (const auto& c : cases) {
    double x = c.x;
    EXPECT_EQ(bits(principal(x)), bits(c.value)) << "x = " << c.x;
    EXPECT_EQ(bits(x), bits(c.after)) << "x = " << c.x;  // overwritten with |x|
  }
}

TEST(Principal, TabulatedFrequencySignedZeroAndTheFirstPair) {
  pole_table principal({0.5, 1.0, 1.75, 2.5}, {2.0, 1.0, -0.3, 0.9}, 1.3);
  // At a tabulated frequency the value is impir / (w - x) exactly.
  for (int i = 0; i < 4; ++i) {
    double x = principal.ws[i];
    EXPECT_EQ(principal(x), principal.impir[i] / (1.3 - principal.ws[i])) << "row " << i + 1;
  }
  // Below ws(1) the line through rows 1 and 2 gives g(0) = 3.
  double plus = 0.0;
  double minus = -0.0;
  EXPECT_EQ(principal(plus), 3.0 / 1.3);
  EXPECT_EQ(principal(minus), -3.0 / 1.3);
  EXPECT_EQ(bits(minus), bits(0.0));
  EXPECT_TRUE(principal.d.events.empty());
}

TEST(Principal, EqualFrequenciesInsideTheTableNeverStop) {
  // Rows 2 and 3 share a frequency; every |x| is bracketed by two different
  // frequencies, so no lookup reaches the stop of polint.
  pole_table principal({0.0, 1.0, 1.0, 2.0}, {0.0, 1.0, 3.0, 0.0}, 5.0);
  for (int i = 0; i <= 200; ++i) {
    double x = i * 0.01;
    const double r = principal(x);
    EXPECT_TRUE(std::isfinite(r)) << i;
  }
  double one = 1.0;
  EXPECT_EQ(principal(one), 1.0 / 4.0);  // row 2: the bracket (0, 1]
  EXPECT_FALSE(principal.d.cut);
}

TEST(Principal, EqualFirstFrequenciesStopBelowThem) {
  pole_table principal({0.5, 0.5, 1.0}, {1.0, 2.0, 0.0}, 3.0);
  double above = 0.75;
  principal(above);
  EXPECT_FALSE(principal.d.cut);
  double x = 0.25;
  principal(x);
  // Cut short by a polint stop, its one event.
  EXPECT_TRUE(principal.d.cut);
  ASSERT_EQ(principal.d.events.size(), 1u);
  EXPECT_EQ(principal.d.events[0].kind, event_kind::polint_stop);
}

// Tables for the lookup: the bucket index where the table allows it must give
// the bisection's index bit for bit, and leave every other table to it.
std::vector<std::vector<double>> lookup_tables() {
  std::vector<std::vector<double>> tables;
  std::vector<double> t;
  for (int i = 0; i <= 4000; ++i) t.push_back(i / 400.0);  // the example's grid
  tables.push_back(t);
  t.clear();
  for (int i = 0; i < 300; ++i) t.push_back(i * i * 1e-3);  // widening
  tables.push_back(t);
  tables.push_back({0.0, 1.0, 1.0, 2.0, 2.0, 2.0, 3.0});      // repeated entries
  tables.push_back({-0.0, 0.0, 0.0, 0.5, 0.5, 1.0});          // signed zeros
  tables.push_back({0.0, 1e-300, 2e-300, 5e-300, 1.0});       // tiny and huge steps
  tables.push_back({1e300, 2e300, 3e300, 1e301, 1.7e308});    // huge values
  tables.push_back({-1.7e308, 0.0, 1.7e308});                 // a range that overflows
  tables.push_back({0.0, 5e-324, 1e-323, 1.5e-323, 2e-323});  // denormals
  tables.push_back({4.9e-324, 1.0});                          // two entries
  tables.push_back({-3.0, -1.0, 2.0, 2.0, 7.5});
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  for (int k = 0; k < 40; ++k) {
    t.clear();
    double x = k % 3 == 0 ? 0.0 : next() * 10.0 - 5.0;
    const int n = 2 + static_cast<int>(next() * (k % 2 ? 40 : 2000));
    for (int i = 0; i < n; ++i) {
      t.push_back(x);
      const double r = next();
      x += r < 0.1 ? 0.0 : (r < 0.2 ? r * 1e-9 : (r < 0.95 ? r * 0.01 : r * 5.0));
    }
    tables.push_back(t);
  }
  // Tables the bisection keeps: not non-decreasing, NaN, infinities, flat.
  tables.push_back({0.0, 2.0, 1.0, 3.0});
  tables.push_back({3.0, 2.0, 1.0});
  tables.push_back({0.0, std::numeric_limits<double>::quiet_NaN(), 2.0});
  tables.push_back({0.0, 1.0, std::numeric_limits<double>::infinity()});
  tables.push_back({-std::numeric_limits<double>::infinity(), 0.0, 1.0});
  tables.push_back({1.0, 1.0, 1.0});
  tables.push_back({1.0});
  return tables;
}

TEST(Lookup, GivesTheBisectionsIndexBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int usable = 0;
  for (const auto& table : lookup_tables()) {
    const auto n = static_cast<std::int32_t>(table.size());
    const dispersion::bucket_index index(table.data(), n);
    const dispersion::spectrum t(table.data(), table.data(), n);
    if (index.usable()) ++usable;
    std::vector<double> xs = {0.0, -0.0, inf, -inf, nan, 1e300, -1e300, 5e-324, -5e-324, 0.5, 1.0};
    for (const double v : table) {
      for (const double x : {v, std::nextafter(v, inf), std::nextafter(v, -inf), -v, 0.5 * v, v + 0.5, v - 0.5}) {
        xs.push_back(x);
      }
    }
    for (std::size_t i = 0; i + 1 < table.size(); ++i) xs.push_back(0.5 * (table[i] + table[i + 1]));
    for (const double x : xs) {
      std::int32_t j = -1;
      locate(table.data(), n, x, j);
      ASSERT_EQ(t.bracket(x), j) << "x = " << x << ", n = " << n << ", first " << table.front();
      if (index.usable()) {
        ASSERT_EQ(index.find(x), j) << "x = " << x << ", n = " << n;
      }
    }
  }
  // The example's grid and many of the generated tables take the index (those
  // of dense clusters between wide gaps are left to the bisection).
  EXPECT_GE(usable, 15) << "of " << lookup_tables().size();
  const std::vector<double> grid = lookup_tables().front();
  EXPECT_TRUE(dispersion::bucket_index(grid.data(), static_cast<std::int32_t>(grid.size())).usable());
  for (const auto& table : {std::vector<double>{0.0, 2.0, 1.0, 3.0}, std::vector<double>{1.0, 1.0, 1.0},
                            std::vector<double>{0.0, nan, 2.0}, std::vector<double>{0.0, 1.0, inf}})
    EXPECT_FALSE(dispersion::bucket_index(table.data(), static_cast<std::int32_t>(table.size())).usable());
}

}  // namespace
