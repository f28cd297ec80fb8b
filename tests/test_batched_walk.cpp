// The spectrum integrand taken a try at a time (its batch) against the same
// integrand called one abscissa at a time: principal_batch against principal,
// and whole principal values (rgauss, r104f1 and rcauch through
// quadrature_pole) against the generic walks, bit for bit, with the same
// events in the same order, on random tables with polint stops, NaN and steps;
// each on both widths of the integrand: four abscissae at a time (AVX2, where
// the processor has it) and two (SSE2).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/dispersion/quadrature_pole.h>
#include <quorvel-suite/dispersion/rcauch.h>
#include <quorvel-suite/dispersion/walk.h>

namespace dispersion = quorvel_suite::dispersion;

namespace {

using dispersion::diagnostics;
using dispersion::event_kind;
using dispersion::pole_integrand;
using dispersion::spectrum;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A wrapper without batch: the walks call it one abscissa at a time.
struct one_at_a_time {
  const pole_integrand& f;
  double operator()(double& x) const { return f(x); }
};

// The widths of the batch, by spectrum::set_wide: two, and four where the
// processor allows (the test says when it cannot).
const bool widths[] = {false, true};

std::string width_name(bool wide) { return wide ? "four at a time" : "two at a time"; }

void note_missing_width() {
  if (!dispersion::wide_integrand_available())
    std::printf("note: this processor has no AVX2; the four-wide integrand is not tested\n");
}

TEST(BatchedIntegrand, TheDefaultWidthAndWhatChangesIt) {
  EXPECT_EQ(dispersion::wide_integrand_wanted(nullptr, true), true);
  EXPECT_EQ(dispersion::wide_integrand_wanted("sse2", true), false);
  EXPECT_EQ(dispersion::wide_integrand_wanted("avx2", true), true);
  EXPECT_EQ(dispersion::wide_integrand_wanted("", true), true);
  for (const char* setting : {static_cast<const char*>(nullptr), "sse2", "avx2"})
    EXPECT_EQ(dispersion::wide_integrand_wanted(setting, false), false);
  const std::vector<double> ws = {0.0, 1.0};
  spectrum t(ws.data(), ws.data(), 2);
  EXPECT_EQ(t.wide(), dispersion::wide_integrand_default());
  t.set_wide(true);
  EXPECT_EQ(t.wide(), dispersion::wide_integrand_available());
  t.set_wide(false);
  EXPECT_FALSE(t.wide());
}

static_assert(dispersion::batched_integrand<const pole_integrand&, 24>);
static_assert(dispersion::batched_integrand<const pole_integrand&, 48>);
static_assert(!dispersion::batched_integrand<const one_at_a_time&, 24>);

// Every event of two records the same, in order, value bits included.
void expect_same_events(const diagnostics& batched, const diagnostics& single, const std::string& where) {
  EXPECT_EQ(batched.cut, single.cut) << where;
  ASSERT_EQ(batched.events.size(), single.events.size()) << where;
  for (std::size_t i = 0; i < batched.events.size(); ++i) {
    const auto& b = batched.events[i];
    const auto& s = single.events[i];
    EXPECT_EQ(b.kind, s.kind) << where << ", event " << i;
    EXPECT_EQ(bits(b.v1), bits(s.v1)) << where << ", event " << i;
    EXPECT_EQ(bits(b.v2), bits(s.v2)) << where << ", event " << i;
    EXPECT_EQ(bits(b.v3), bits(s.v3)) << where << ", event " << i;
  }
}

struct random_source {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  }
};

// One table: frequencies from `first`, non-decreasing with repeats (equal
// first frequencies stop polint below them), now and then a NaN frequency
// (the bisection then does the lookups) or a descending table; values with
// steps, signs and now and then a NaN.
struct random_table {
  std::vector<double> ws, impir;
  std::unique_ptr<spectrum> t;
};

random_table make_table(random_source& r, int k) {
  random_table out;
  const int n = 2 + static_cast<int>(r.next() * (k % 3 == 0 ? 12 : 400));
  double x = k % 4 == 0 ? 0.0 : r.next() * 0.5;
  double y = 0.0;
  for (int i = 0; i < n; ++i) {
    out.ws.push_back(x);
    const double step = r.next();
    if (!(k % 5 == 1 && i == 0)) x += step < 0.08 ? 0.0 : (step < 0.9 ? step * 0.05 : step * 2.0);
    const double jump = r.next();
    y = jump < 0.1 ? y + (jump - 0.05) * 400.0 : (jump < 0.95 ? y + (jump - 0.5) * 0.3 : -y);
    out.impir.push_back(y);
  }
  if (k % 7 == 3) out.impir[static_cast<std::size_t>(n / 2)] = nan;
  if (k % 11 == 5) out.ws[static_cast<std::size_t>(n / 2)] = nan;
  if (k % 13 == 6 && n > 2) std::swap(out.ws.front(), out.ws.back());
  out.t = std::make_unique<spectrum>(out.ws.data(), out.impir.data(), static_cast<std::int32_t>(n));
  return out;
}

// The batch of n abscissae x against n calls of principal: values, the
// overwritten abscissae and the events, bit for bit. Returns whether it stopped.
template <int n>
bool expect_batch_as_calls(const spectrum& t, const double& w, const double (&x)[n], const std::string& where) {
  double batched_x[n];
  double y[n];
  for (int i = 0; i < n; ++i) batched_x[i] = x[i];
  diagnostics batched;
  diagnostics single;
  const pole_integrand f{t, w, batched};
  const pole_integrand g{t, w, single};
  f.batch(batched_x, y);
  for (int i = 0; i < n; ++i) {
    double scratch = x[i];
    const double expected = g(scratch);
    EXPECT_EQ(bits(y[i]), bits(expected)) << where << ", abscissa " << i << " = " << x[i];
    EXPECT_EQ(bits(batched_x[i]), bits(scratch)) << where << ", abscissa " << i;
  }
  expect_same_events(batched, single, where);
  return batched.cut;
}

TEST(BatchedIntegrand, EveryAbscissaAsItsOwnCall) {
  note_missing_width();
  for (const bool wide : widths) {
    random_source r{20250101};
    int stops = 0;
    int bisected = 0;
    int wide_buckets = 0;
    for (int k = 0; k < 300; ++k) {
      random_table table = make_table(r, k);
      table.t->set_wide(wide);
      const double top = table.ws.back();
      const double w = (r.next() * 2.4 - 1.2) * (std::isfinite(top) ? top : 1.0);
      double x[48];
      for (double& xi : x) {
        const double u = r.next();
        xi = u < 0.03 ? nan : (u < 0.06 ? -0.0 : (u < 0.08 ? inf : (u * 3.0 - 1.5) * top));
      }
      // The 48 of a folded try, and the first 24 as a try of rgauss.
      double x24[24];
      for (int i = 0; i < 24; ++i) x24[i] = x[i];
      // And the table's own frequencies, their neighbours and the ends.
      double rows[48];
      for (int i = 0; i < 48; ++i) {
        const double at =
            i == 0
                ? table.ws.front()
                : (i == 1 ? top : table.ws[static_cast<std::size_t>(r.next() * static_cast<double>(table.ws.size()))]);
        const double u = r.next();
        const double near = u < 0.5 ? at : std::nextafter(at, u < 0.75 ? -inf : inf);
        rows[i] = i % 5 == 4 ? -near : near;
      }
      const std::string where = width_name(wide) + ", table " + std::to_string(k);
      if (expect_batch_as_calls(*table.t, w, x, where)) ++stops;
      expect_batch_as_calls(*table.t, w, x24, where + ", 24 abscissae");
      expect_batch_as_calls(*table.t, w, rows, where + ", at its rows");
      if (::testing::Test::HasFailure()) return;
      if (!table.t->index.usable())
        ++bisected;
      else if (table.t->index.view().width > 2)
        ++wide_buckets;
    }
    // The tables reach the stop, the bisection and buckets of more than two.
    EXPECT_GT(stops, 10) << width_name(wide);
    EXPECT_GT(bisected, 10) << width_name(wide);
    EXPECT_GT(wide_buckets, 10) << width_name(wide);
  }
}

// quadrature_pole (batched) and the same computation through the generic walks.
dispersion::pole_result one_at_a_time_pole(const spectrum& table, const double& w, const double& accuracy) {
  dispersion::pole_result out;
  const double& top = table.ws[table.anz - 1];
  const double a = -top;
  const pole_integrand f{table, w, out.d};
  const one_at_a_time g{f};
  out.r = dispersion::guarded(out.d, [&] { return dispersion::rcauch(g, a, top, w, accuracy, out.d); });
  return out;
}

TEST(BatchedIntegrand, WholePrincipalValuesBitForBit) {
  note_missing_width();
  for (const bool wide : widths) {
    SCOPED_TRACE(width_name(wide));
    random_source r{77};
    int poles = 0;
    int stopped = 0;
    int accuracy_events = 0;
    int not_finite = 0;
    for (int k = 0; k < 100; ++k) {
      random_table table = make_table(r, k);
      table.t->set_wide(wide);
      const double top = table.ws.back();
      std::vector<double> ws = {0.0, top, -top, 0.5 * top, -1.5 * top, table.ws[table.ws.size() / 2]};
      for (int i = 0; i < 6; ++i) ws.push_back((r.next() * 2.2 - 1.1) * top);
      for (const double accuracy : {0.001, 1e-4}) {
        for (const double w : ws) {
          const dispersion::pole_result batched = dispersion::quadrature_pole(*table.t, w, accuracy);
          const dispersion::pole_result single = one_at_a_time_pole(*table.t, w, accuracy);
          const std::string where = "table " + std::to_string(k) + ", w = " + std::to_string(w);
          ASSERT_EQ(bits(batched.r), bits(single.r)) << where;
          expect_same_events(batched.d, single.d, where);
          ++poles;
          if (batched.d.cut) ++stopped;
          for (const auto& e : batched.d.events) accuracy_events += e.kind == event_kind::accuracy;
          if (!std::isfinite(batched.r)) ++not_finite;
        }
      }
    }
    // The fixture reaches every path: stops, halving limits, non-finite totals.
    EXPECT_GT(stopped, 10) << "of " << poles;
    EXPECT_GT(accuracy_events, 10) << "of " << poles;
    EXPECT_GT(not_finite, 10) << "of " << poles;
  }
}

}  // namespace
