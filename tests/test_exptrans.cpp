// The exponential transform kernel: the tau grid, the window test on the left
// abscissa, panels as computed (negative widths, NaN), the resolution factor
// and its underflow, and the row layout; the runs of panels found once against
// the window tested for every panel, bit for bit; the same rows on every
// thread count; and what happens when memory or threads cannot be had.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/exptransform/exptrans.h>

#include "e2e.h"
#include "programs/transform/write_transform.h"
#include "recordio/units.h"
#include "support/printed.h"
#include "support/runs.h"
#include "support/three_rows.h"
#include "support/transform_text.h"

namespace parallel = quorvel_suite::parallel;
namespace exptransform = quorvel_suite::exptransform;
namespace recordio = quorvel_suite::recordio;
namespace transform = quorvel_suite::transform;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const std::string zero_field = "  0.0000000000E+000";

using probe::field;
using probe::field_value;

// The kernel's 1000 rows for a small table, window [wlo, -wlo], fwhm 10.
std::vector<std::string> kernel_rows(std::vector<double> w, std::vector<double> see, double wlo = -8.0) {
  const std::string text = probe::transform_text(w, see, wlo);
  bool complete = false;
  auto rows = e2e::records(text, &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(rows.size(), 1000u);
  return rows;
}

TEST(ExpTrans, EmptyTableGivesZeroTransformOnTheFixedGrid) {
  for (int m : {0, 1}) {
    SCOPED_TRACE(m);
    const auto rows = kernel_rows(std::vector<double>(m, 0.5), std::vector<double>(m, 2.0));
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows[0], " -2.9000001214E-001  0.0000000000E+000  4.6845436214E-001  0.0000000000E+000");
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 76u);
      EXPECT_EQ(field(row, 2), zero_field);
      EXPECT_EQ(field(row, 4), zero_field);
    }
    // The grid is formed in binary64 from binary32 constants: no row has tau 0.
    EXPECT_EQ(field(rows[29], 1), " -1.8626451492E-008");
    EXPECT_EQ(field(rows[30], 1), "  9.9999811500E-003");
    EXPECT_EQ(field(rows[99], 1), "  6.9999996573E-001");
    EXPECT_EQ(field(rows[999], 1), "  9.6999997646E+000");
  }
  // The reference points of the grid, exactly.
  EXPECT_EQ(exptransform::tau_at(1), -0.2900000121444464);
  EXPECT_EQ(exptransform::tau_at(2), -0.2800000123679638);
  EXPECT_EQ(exptransform::tau_at(30), -0x1.4p-26);
  EXPECT_EQ(exptransform::tau_at(31), 0.00999998115003109);
  EXPECT_EQ(exptransform::tau_at(100), 0.6999999657273293);
  EXPECT_EQ(exptransform::tau_at(1000), 9.699999764561653);
  EXPECT_EQ(exptransform::plan_transform(nullptr, nullptr, 0, -8.0, 8.0, 10.0).c2, 36.06737366311116);
}

TEST(ExpTrans, ResolutionFactorUnderflowsThroughSubnormalsToZero) {
  const auto rows = kernel_rows({}, {});
  ASSERT_EQ(rows.size(), 1000u);
  EXPECT_EQ(field(rows[916], 3), "  8.0168108185E-309");
  for (int j = 917; j <= 939; ++j) {
    const double g = field_value(rows[j - 1], 3);
    EXPECT_GT(g, 0.0) << j;
    EXPECT_LT(g, std::numeric_limits<double>::min()) << j;
  }
  EXPECT_GE(field_value(rows[915], 3), std::numeric_limits<double>::min());
  for (int j = 940; j <= 1000; ++j) EXPECT_EQ(field(rows[j - 1], 3), zero_field) << j;
}

// S = 1: each panel [a, b] contributes (b - a)(e^(-tau a) + e^(-tau b))/2.
double panel(double a, double b, double tau) { return (b - a) * (std::exp(-tau * a) + std::exp(-tau * b)) / 2; }

TEST(ExpTrans, WindowIsTestedOnTheLeftAbscissaOnly) {
  // Panel 1 starts just below wlo = -1 and is left out although it ends inside;
  // panel 3 starts exactly at whi = 1 and takes part in full.
  const std::vector<double> w = {std::nextafter(-1.0, -2.0), 0.0, 1.0, 2.0};
  const auto rows = kernel_rows(w, {1.0, 1.0, 1.0, 1.0}, -1.0);
  ASSERT_EQ(rows.size(), 1000u);
  for (int j : {1, 30, 130, 500, 1000}) {
    const double tau = field_value(rows[j - 1], 1);
    const double expected = panel(0.0, 1.0, tau) + panel(1.0, 2.0, tau);
    EXPECT_NEAR(field_value(rows[j - 1], 2), expected, 1e-9 * std::abs(expected)) << j;
  }
}

TEST(ExpTrans, DecreasingAbscissaeGiveNegativePanels) {
  const auto rows = kernel_rows({1.0, 0.0}, {1.0, 1.0});
  ASSERT_EQ(rows.size(), 1000u);
  for (int j : {1, 130, 900}) {
    const double tau = field_value(rows[j - 1], 1);
    EXPECT_NEAR(field_value(rows[j - 1], 2), panel(1.0, 0.0, tau), 1e-9 * std::abs(panel(1.0, 0.0, tau))) << j;
  }
  // Where the resolution factor is zero, field 4 is a zero with the sign of F.
  for (int j = 940; j <= 1000; ++j) EXPECT_EQ(field(rows[j - 1], 4), " -0.0000000000E+000") << j;
}

TEST(ExpTrans, NaNLeftAbscissaDropsItsPanelOtherNaNsPropagate) {
  {
    const auto rows = kernel_rows({nan, 0.0, 1.0}, {1.0, 1.0, 1.0});
    ASSERT_EQ(rows.size(), 1000u);
    const double tau = field_value(rows[499], 1);
    EXPECT_NEAR(field_value(rows[499], 2), panel(0.0, 1.0, tau), 1e-9);
  }
  const std::vector<std::vector<double>> ws = {{0.0, nan}, {0.0, 1.0}, {0.0, 1.0}};
  const std::vector<std::vector<double>> sees = {{1.0, 1.0}, {nan, 1.0}, {1.0, nan}};
  for (std::size_t k = 0; k < ws.size(); ++k) {
    SCOPED_TRACE(k);
    const auto rows = kernel_rows(ws[k], sees[k]);
    ASSERT_EQ(rows.size(), 1000u);
    for (const auto& row : rows) {
      EXPECT_EQ(field(row, 2), "                NaN");
      EXPECT_EQ(field(row, 4), "                NaN");
    }
  }
}

TEST(ExpTrans, CarriedExponentialsMatchFreshOnes) {
  // Interrupted runs of panels (rows outside the window in between)
  // must not carry an exponential across the gap.
  const std::vector<double> w = {-3.0, -2.5, -9.0, -1.0, 0.5, 9.0, 1.5, 2.0, 2.5};
  const std::vector<double> see = {0.3, 0.7, 1.0, 2.0, 1.5, 4.0, 0.25, 0.125, 1.0};
  const int m = static_cast<int>(w.size());
  const auto plan = exptransform::plan_transform(w.data(), see.data(), m, -8.0, 8.0, 10.0);
  for (double tau : {-0.29, 0.5, 9.7}) {
    double fresh = 0.0;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
      if (!(-8.0 <= w[i] && w[i] <= 8.0)) continue;
      const double s = (see[i] * std::exp(-(w[i] * tau))) + (see[i + 1] * std::exp(-(w[i + 1] * tau)));
      fresh = fresh + ((w[i + 1] - w[i]) * (s * 0.5));
    }
    EXPECT_EQ(exptransform::trapezoid_sum(w.data(), see.data(), m, -8.0, 8.0, tau), fresh);
    EXPECT_EQ(exptransform::trapezoid_sum(plan, tau), fresh);
  }
}

// The runs of a plan as (first, last) pairs of 0-based rows.
std::vector<std::pair<int, int>> runs_of(const std::vector<double>& w, double wlo) {
  std::vector<double> see(w.size(), 1.0);
  const auto plan = exptransform::plan_transform(w.data(), see.data(), static_cast<int>(w.size()), wlo, -wlo, 10.0);
  std::vector<std::pair<int, int>> out;
  for (const auto& r : plan.runs) out.emplace_back(r.first, r.last);
  return out;
}

TEST(ExpTrans, PanelsInTheWindowAreFoundOnceAsRuns) {
  using runs = std::vector<std::pair<int, int>>;
  EXPECT_EQ(runs_of({}, -8.0), runs{});
  EXPECT_EQ(runs_of({0.0}, -8.0), runs{});
  EXPECT_EQ(runs_of({0.0, 1.0}, -8.0), runs({{0, 1}}));
  // The last row is never the left end of a panel, wherever it lies.
  EXPECT_EQ(runs_of({0.0, 1.0, 2.0}, -1.0), runs({{0, 2}}));
  EXPECT_EQ(runs_of({0.0, 100.0}, -1.0), runs({{0, 1}}));
  // Rows outside the window, or NaN, split the runs; the ends of the window
  // are inside it.
  EXPECT_EQ(runs_of({-9.0, -8.0, 0.0, 9.0, 8.0, nan, 1.0, 2.0, -inf, 3.0}, -8.0), runs({{1, 3}, {4, 5}, {6, 8}}));
  // Decreasing abscissae make runs as any others.
  EXPECT_EQ(runs_of({3.0, 2.0, 1.0, 0.0}, -8.0), runs({{0, 3}}));
}

// A table for the bit-for-bit comparisons.
struct table {
  std::string name;
  std::vector<double> w, see;
};

std::vector<table> awkward_tables() {
  std::vector<table> t;
  auto add = [&](std::string name, int rows, auto w_of, auto s_of) {
    table x{std::move(name), {}, {}};
    for (int i = 0; i < rows; ++i) {
      x.w.push_back(w_of(i));
      x.see.push_back(s_of(i));
    }
    t.push_back(std::move(x));
  };
  auto smooth = [](int i) { return 1.0 + 0.5 * std::sin(0.37 * i); };
  // Runs around the length of the chunk of exponentials taken at once.
  for (int rows : {2, 255, 256, 257, 258, 513, 1200})
    add(
        "uniform " + std::to_string(rows), rows, [rows](int i) { return -8.0 + 16.0 * i / (rows - 1); }, smooth);
  // Non-uniform spacing, repeated abscissae, decreasing order, rows in and out
  // of the window, abscissae far outside it.
  add(
      "non-uniform", 700, [](int i) { return -9.0 + 18.0 * std::pow(i / 699.0, 1.7); }, smooth);
  add(
      "repeated", 600, [](int i) { return -7.0 + 0.05 * (i / 3); }, smooth);
  add(
      "decreasing", 600, [](int i) { return 8.5 - 0.03 * i; }, smooth);
  add(
      "alternating", 900, [](int i) { return i % 5 == 4 ? 9.0 + i : -7.9 + 0.0175 * i; }, smooth);
  add(
      "far right ends", 400, [](int i) { return i % 2 ? 1e5 : -8.0 + 0.04 * i; }, smooth);
  // Values that overflow, NaN and infinities, tiny values.
  add(
      "huge values", 400, [](int i) { return -8.0 + 0.04 * i; }, [](int i) { return i % 50 == 7 ? 1e308 : 1.0; });
  add(
      "signed huge", 400, [](int i) { return -8.0 + 0.04 * i; },
      [](int i) { return i == 100   ? 1e308
                         : i == 300 ? -1e308
                                    : 1.0; });
  add(
      "NaN abscissae", 800, [](int i) { return i % 97 == 13 ? nan : -8.0 + 0.02 * i; }, smooth);
  add(
      "NaN value", 800, [](int i) { return -8.0 + 0.02 * i; }, [](int i) { return i == 555 ? nan : 1.0; });
  add(
      "infinite abscissa", 300, [](int i) { return i == 299 ? inf : -6.0 + 0.04 * i; }, smooth);
  add(
      "subnormal values", 300, [](int i) { return -8.0 + 0.05 * i; },
      [](int i) { return std::numeric_limits<double>::denorm_min() * (i % 9); });
  add(
      "signed zeros", 300, [](int i) { return i % 2 ? -0.0 : 0.0; }, [](int i) { return i % 3 ? -0.0 : 0.0; });
  return t;
}

TEST(ExpTrans, RunsGiveTheSumsOfTheWindowTestBitForBit) {
  for (const auto& t : awkward_tables()) {
    SCOPED_TRACE(t.name);
    const int m = static_cast<int>(t.w.size());
    for (double wlo : {-8.0, -5.0}) {
      const auto plan = exptransform::plan_transform(t.w.data(), t.see.data(), m, wlo, -wlo, 10.0);
      for (int j = 1; j <= 1000; j += (j < 40 || j > 960) ? 1 : 23) {
        const double tau = exptransform::tau_at(j);
        const double expected = exptransform::trapezoid_sum(t.w.data(), t.see.data(), m, wlo, -wlo, tau);
        const double got = exptransform::trapezoid_sum(plan, tau);
        // A NaN prints as "NaN" whatever its sign and payload, which follow the
        // order the compiler gives the operands of a sum or product.
        if (std::isnan(got) && std::isnan(expected)) continue;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
            << "tau row " << j << ": " << got << " against " << expected;
      }
    }
  }
}

TEST(ExpTrans, RowsAreTheSameOnEveryThreadCount) {
  for (const auto& t : awkward_tables()) {
    SCOPED_TRACE(t.name);
    const std::string serial = probe::transform_text(t.w, t.see, -8.0, 1);
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      probe::expect_same_text(probe::transform_text(t.w, t.see, -8.0, threads), serial);
    }
  }
}

TEST(ExpTrans, EveryTauPointGivesOneRowInOrderWhateverTheTaskSize) {
  // A small table puts many rows in one task, the example's size one.
  const std::vector<double> small = {0.0, 1.0, 2.0};
  std::vector<double> large(12090);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = -9.0 + 0.0015 * static_cast<double>(i);
  const auto small_plan = exptransform::plan_transform(small.data(), small.data(), 3, -8.0, 8.0, 10.0);
  const auto large_plan = exptransform::plan_transform(large.data(), large.data(), 12090, -8.0, 8.0, 10.0);
  EXPECT_EQ(exptransform::rows_per_task(small_plan), exptransform::most_rows_per_task);
  EXPECT_EQ(exptransform::rows_per_task(large_plan), 1);
  // No more threads than pay for their start: none for a small table, 25 for
  // the example's size, at least one.
  EXPECT_EQ(exptransform::threads_worth_starting(small.data(), 3, -8.0, 8.0, 1000), 1);
  EXPECT_EQ(exptransform::threads_worth_starting(large.data(), 12090, -8.0, 8.0, 1000), 25);
  EXPECT_EQ(exptransform::threads_worth_starting(large.data(), 12090, -8.0, 8.0, 0), 1);
  // The bound a program takes before it has the table: never below what the
  // table gives, equal to it when every row lies in the window.
  for (const int ntau : {-3, 0, 1, 1000, 100000}) {
    using case_type = std::pair<const std::vector<double>*, double>;
    for (const auto& [table, window] : {case_type{&small, 8.0}, case_type{&large, 8.0}, case_type{&large, 30.0}}) {
      const int m = static_cast<int>(table->size());
      const int given = exptransform::threads_worth_starting(table->data(), m, -window, window, ntau);
      const int bound = exptransform::threads_worth_starting(std::int64_t{m}, ntau);
      EXPECT_LE(given, bound) << m << " rows, ntau " << ntau;
      if (window == 30.0) {
        EXPECT_EQ(given, bound) << m << " rows, ntau " << ntau;
      }
    }
  }
  EXPECT_EQ(exptransform::threads_worth_starting(std::int64_t{0}, 1000), 1);
  for (int ntau : {-3, 0, 1, 15, 16, 17, 33, 1000}) {
    for (int threads : {1, 3}) {
      int rows = 0;
      exptransform::exptrans(
          small.data(), small.data(), 3, -8.0, 8.0, ntau, 10.0,
          [&](const exptransform::transform_row& r) {
            ++rows;
            EXPECT_EQ(r.tau, exptransform::tau_at(rows));
            EXPECT_EQ(r.ft, exptransform::transform_row_at(small_plan, rows).ft);
          },
          threads);
      EXPECT_EQ(rows, std::max(ntau, 0)) << ntau << " tau points, " << threads << " threads";
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;  // the sanitizers reserve address space of their own
#else
constexpr bool sanitized = false;
#endif

// Leaves the (child) process little memory to obtain: its address space is
// limited to what it uses now plus 1 MB, every free block is then taken in
// small pieces, and 512 KB are given back, so that a thread stack or an array
// of a few megabytes can no longer be had, while small strings still can.
void leave_little_memory() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
  const rlimit r{limit, limit};
  if (setrlimit(RLIMIT_AS, &r) != 0) _exit(90);
  constexpr std::size_t piece = 64 << 10;
  std::vector<void*> taken;
  taken.reserve(1 << 16);
  while (taken.size() < taken.capacity()) {
    void* p = std::malloc(piece);
    if (p == nullptr) break;
    taken.push_back(p);
  }
  for (int k = 0; k < 8 && !taken.empty(); ++k) {
    std::free(taken.back());
    taken.pop_back();
  }
}

TEST(ExpTrans, ThreadsThatCannotStartLeaveASerialRun) {
  if (sanitized) GTEST_SKIP() << "address space limits do not work under the sanitizers";
  const auto tables = awkward_tables();
  const auto& t = tables[6];  // 1200 rows
  const std::string serial = probe::transform_text(t.w, t.see, -8.0, 1);
  const auto dir = e2e::scratch_dir();
  const auto r = e2e::run_function(
      [&] {
        leave_little_memory();  // less than one thread stack
        const std::string text = probe::transform_text(t.w, t.see, -8.0, 4);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 91 : 0);
      },
      dir);
  probe::expect_normal_end(r);
  probe::expect_same_text(r.out, serial);
}

TEST(ExpTrans, RunsThatCannotBeHeldEndTheRunBeforeAnyRow) {
  if (sanitized) GTEST_SKIP() << "address space limits do not work under the sanitizers";
  // 400000 runs of one panel: 3200000 bytes of runs.
  std::vector<double> w(800001, 100.0), see(800001, 1.0);
  for (std::size_t i = 0; i < w.size(); i += 2) w[i] = 0.0;
  const int m = static_cast<int>(w.size());
  const auto dir = e2e::scratch_dir();
  const auto plan_failure = e2e::run_function(
      [&] {
        leave_little_memory();
        try {
          exptransform::plan_transform(w.data(), see.data(), m, -8.0, 8.0, 10.0);
        } catch (const exptransform::no_memory& e) {
          _exit(e.bytes == 3200000 ? 0 : 92);
        }
        _exit(93);
      },
      dir);
  EXPECT_EQ(plan_failure.status, 0);

  const auto r = probe::run_units(
      [&] {
        recordio::start_run("tolvane");
        // The crew after the limit: a thread created while the limit is set
        // could take the room that the message of the failure needs.
        leave_little_memory();
        parallel::workers crew(3);
        transform::write_transform(w.data(), see.data(), m, -8.0, 8.0, exptransform::tau_grid{}, 10.0, crew);
      },
      dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tolvane: cannot obtain 3200000 bytes of memory\n");
}

}  // namespace
