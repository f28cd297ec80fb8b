// The runs of the exponential transform's computations, each written once in
// the kernel and read through more than one sink: the window scan through the
// programs' sink (rows on standard output, the warning of a beta that has not
// settled) and through an array sink, which must agree row for row and
// window for window in order; the realisations of an ensemble, handed over in
// the order of the seeds on every thread count; and the tau loop at given
// taus, the module's sink, against the programs' grid.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <quorvel-suite/core/es_field.h>
#include <quorvel-suite/exptransform/ensemble.h>
#include <quorvel-suite/exptransform/exponential_transform.h>
#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/noisy_copy.h>
#include <quorvel-suite/exptransform/window_scan.h>

#include "e2e.h"
#include "programs/transform/reading_report.h"
#include "recordio/units.h"
#include "support/three_rows.h"
#include "support/transform_text.h"

namespace core = quorvel_suite::core;
namespace exptransform = quorvel_suite::exptransform;
namespace recordio = quorvel_suite::recordio;
namespace transform = quorvel_suite::transform;

namespace {

struct table {
  std::vector<double> w, see;
};

// The example spectrum of tolvane: ω and S of each record.
const table& example_spectrum() {
  static const table t = [] {
    table out;
    std::istringstream in(e2e::example_text("test_skw.dat"));
    double x = 0.0, y = 0.0;
    std::string a, b;
    while (in >> a >> b) {
      std::from_chars(a.data(), a.data() + a.size(), x);
      std::from_chars(b.data(), b.data() + b.size(), y);
      out.w.push_back(x);
      out.see.push_back(y);
    }
    return out;
  }();
  return t;
}

constexpr double nan = exptransform::no_value;

// The scan's windows as the array sink gathers them.
struct scan_columns {
  std::vector<double> x, beta, temperature, asymmetry;
  exptransform::settling settled;
};

scan_columns scan_into_arrays(const table& t, const exptransform::scan_span& scan, int threads) {
  scan_columns c;
  exptransform::reading_setup setup;
  c.settled = exptransform::scan_windows(t.w.data(), t.see.data(), static_cast<int>(t.w.size()), scan, setup, threads,
                                         nullptr, [&](double x, const exptransform::measured_reading& r) {
                                           const bool found = r.reading.status == exptransform::minimum_status::found;
                                           c.x.push_back(x);
                                           c.beta.push_back(found ? r.reading.beta : nan);
                                           c.temperature.push_back(found ? r.reading.temperature : nan);
                                           c.asymmetry.push_back(found ? r.reading.asymmetry : nan);
                                         });
  return c;
}

TEST(TransformRuns, TheWindowScanThroughTheProgramsSinkIsTheArraySinks) {
  const table& t = example_spectrum();
  const std::filesystem::path dir = e2e::scratch_dir();
  // A scan that settles and one whose narrow windows cut the spectrum.
  const struct {
    exptransform::scan_span scan;
    const char* record;
  } cases[] = {{{6.0, 8.0, 3}, " scan 6 8 3\n"}, {{0.5, 2.0, 4}, " scan 0.5 2 4\n"}};
  for (const auto& [scan, record] : cases) {
    SCOPED_TRACE("scan " + std::to_string(scan.x1) + " .. " + std::to_string(scan.x2));
    const scan_columns c = scan_into_arrays(t, scan, 1);
    ASSERT_EQ(c.x.size(), static_cast<std::size_t>(scan.n));
    for (int k = 0; k < scan.n; ++k) EXPECT_EQ(c.x[k], exptransform::scan_x(scan.x1, scan.x2, scan.n, k)) << k;
    const scan_columns three = scan_into_arrays(t, scan, 3);
    EXPECT_EQ(three.beta, c.beta);
    EXPECT_EQ(three.settled.settled, c.settled.settled);

    transform::transform_settings s(-8.0);
    s.temperature = transform::temperature_mode::transform;
    s.reading.scan = transform::window_scan{scan.x1, scan.x2, scan.n};
    const auto run = probe::run_units(
        [&] {
          recordio::start_run("units");
          transform::write_window_scan(t.w.data(), t.see.data(), static_cast<int>(t.w.size()), s, {}, "table.dat");
        },
        dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string rows;
    for (std::size_t k = 0; k < c.x.size(); ++k) {
      for (const double x : {c.x[k], c.beta[k], c.temperature[k], c.asymmetry[k]}) core::append_es(rows, x, 19, 10, 3);
      rows += '\n';
    }
    EXPECT_EQ(run.out, record + rows);
    EXPECT_EQ(run.err.find("has not settled") != std::string::npos, !c.settled.settled) << run.err;
  }
}

TEST(TransformRuns, RealisationsComeInTheOrderOfTheSeedsOnEveryThreadCount) {
  const table& t = example_spectrum();
  const exptransform::kept_rows kept = exptransform::keep_last_of_groups(t.w, t.see, 10);
  exptransform::ensemble_problem p{kept.w.data(),
                                   kept.clean.data(),
                                   static_cast<std::int64_t>(kept.w.size()),
                                   exptransform::marlith_noise(1.0e6),
                                   -5.0,
                                   5.0,
                                   exptransform::tau_grid{.count = 40},
                                   10.0,
                                   std::nullopt};
  const std::int32_t seed = 7, count = 6;
  std::vector<std::vector<double>> serial;
  for (std::int32_t k = 0; k < count; ++k) serial.push_back(exptransform::realise(p, -(seed + k)).ft);
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::int64_t next = 0;
    exptransform::run_ensemble(p, seed, count, threads, [&](std::int64_t k, const exptransform::realisation& r) {
      ASSERT_EQ(k, next) << "a realisation out of order";
      EXPECT_EQ(r.ft, serial[static_cast<std::size_t>(k)]);
      ++next;
    });
    EXPECT_EQ(next, count);
  }
}

TEST(TransformRuns, TheTauLoopAtGivenTausIsTheGridsLoop) {
  const table& t = example_spectrum();
  const exptransform::tau_grid grid{.count = 300};
  const std::vector<double> taus = exptransform::tau_values(grid);
  const std::string grid_rows = probe::transform_text(t.w, t.see, -8.0, 8.0, grid, 10.0, 1);
  for (const int threads : {1, 4}) {
    std::string rows;
    std::size_t j = 0;
    exptransform::exptrans_at(
        t.w.data(), t.see.data(), static_cast<int>(t.w.size()), -8.0, 8.0, taus.data(), grid.count, 10.0,
        [&](const exptransform::transform_row& r) {
          EXPECT_EQ(r.tau, taus[j++]);
          rows += probe::transform_record(r) + "\n";
        },
        threads);
    EXPECT_EQ(rows, grid_rows) << threads << " threads";
  }
}

}  // namespace
