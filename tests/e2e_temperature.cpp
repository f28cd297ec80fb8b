// The temperature and the error bars end to end, with the built programs in a
// scratch directory: tolvane --temperature reads beta = 2 from the example
// whatever the tau grid and thread count, and says plainly when there is no
// (interior) minimum or the symmetry fails and why; a Gaussian of unit area
// and the resolution's width gives g F = 1; marlith --temperature keeps its
// statistics record and fort.42; marlith --ensemble gives the same bytes on
// every thread count, fort.42 of its first seed, a mean within a few standard
// errors of the noise-free transform of the thinned rows and a spread that
// follows the noise (the count scale), and per seed the beta of a run with
// that seed.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/exptransform/exptrans.h>
#include <quorvel-suite/exptransform/temperature.h>

#include "e2e.h"
#include "support/command_line_runs.h"
#include "support/printed.h"
#include "support/program_runs.h"
#include "support/runs.h"
#include "support/sqrt_ln2.h"

namespace exptransform = quorvel_suite::exptransform;

namespace {

namespace fs = std::filesystem;

// A report: the records "name values..." in order.
struct report {
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::string>> values;
  double number(const std::string& name, std::size_t k = 0) const {
    const auto it = values.find(name);
    EXPECT_NE(it, values.end()) << name;
    if (it == values.end() || it->second.size() <= k) return 0.0;
    return it->second[k] == "NaN" ? std::nan("") : probe::number(it->second[k]);
  }
  std::string text(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() || it->second.empty() ? "<missing>" : it->second[0];
  }
};

// The report in `records` from record `first` on.
report report_of(const std::vector<std::string>& records, std::size_t first = 0) {
  report r;
  for (std::size_t i = first; i < records.size(); ++i) {
    auto f = probe::fields_of(records[i]);
    if (f.empty()) continue;
    const std::string name = f.front();
    f.erase(f.begin());
    if (r.values.count(name) == 0) r.names.push_back(name);
    r.values[name] = f;
  }
  return r;
}

const std::vector<std::string> report_names = {"minimised",
                                               "window",
                                               "fwhm",
                                               "minimum",
                                               "tau_min",
                                               "beta",
                                               "T",
                                               "value_min",
                                               "asymmetry",
                                               "symmetry",
                                               "table_beyond_window",
                                               "table_beta",
                                               "table_asymmetry",
                                               "bracket",
                                               "area",
                                               "first_moment"};
// marlith's report adds the asymmetry its noise gives by itself.
std::vector<std::string> noisy_report_names() {
  std::vector<std::string> names = report_names;
  names.push_back("noise_asymmetry");
  return names;
}

fs::path example_dir() {
  const auto dir = e2e::scratch_dir();
  e2e::copy_example("test_skw.dat", dir);
  e2e::copy_example("test_skw_av_bronze.dat", dir);
  return dir;
}

// A table of `rows` written as a user would (shortest texts).
std::string table_text(const std::vector<double>& w, const std::vector<double>& see) {
  std::string t;
  for (std::size_t i = 0; i < w.size(); ++i)
    t += probe::shortest_text(w[i]) + " " + probe::shortest_text(see[i]) + "\n";
  return t;
}

// The example's spectrum in detailed balance at beta (peaks at 0, +-1.5 and
// +-3.5 times exp(beta w / 2)), with a flat background added.
double example_spectrum(double w, double beta, double background = 0.0) {
  const double pi = std::acos(-1.0);
  auto gauss = [&](double c, double sd) {
    return std::exp(-(w - c) * (w - c) / (2 * sd * sd)) / (sd * std::sqrt(2 * pi));
  };
  const double p =
      0.5 * gauss(0, 0.3) + 1.0 * (gauss(1.5, 0.25) + gauss(-1.5, 0.25)) + 0.3 * (gauss(3.5, 0.4) + gauss(-3.5, 0.4));
  return p * std::exp(beta * w / 2) + background;
}

template <class S>
std::string tabulate(double lo, double hi, double h, S&& spectrum) {
  std::vector<double> w, see;
  for (int i = 0; lo + i * h <= hi; ++i) {
    w.push_back(lo + i * h);
    see.push_back(spectrum(lo + i * h));
  }
  return table_text(w, see);
}

TEST(TolvaneTemperature, TheExampleGivesBetaTwoWhateverTheTauGridAndThreads) {
  const auto dir = example_dir();
  const probe::program_run run = probe::run_on_every_thread_count(TOLVANE_PATH, dir, "", {"--temperature"});
  const auto records = probe::expect_normal_end(run.r);
  const report r = report_of(records);
  EXPECT_EQ(r.names, report_names);
  EXPECT_EQ(r.text("minimised"), "F");
  EXPECT_EQ(r.text("minimum"), "found");
  EXPECT_NEAR(r.number("beta"), 2.0, 1e-12);
  EXPECT_EQ(r.number("beta"), 2.0 * r.number("tau_min"));
  EXPECT_EQ(r.number("T"), 1.0 / r.number("beta"));
  EXPECT_LT(r.number("asymmetry"), 1e-12);
  EXPECT_EQ(r.text("symmetry"), "holds");
  EXPECT_EQ(r.text("table_beyond_window"), "yes");  // the table reaches +-9.07
  // The whole table's reading, given beside the window's, agrees with it.
  EXPECT_NEAR(r.number("table_beta"), r.number("beta"), 1e-12);
  EXPECT_LE(r.number("bracket", 0), r.number("tau_min"));
  EXPECT_GE(r.number("bracket", 1), r.number("tau_min"));
  for (const std::vector<std::string>& grid :
       {std::vector<std::string>{"--temperature", "--tau-step=0.001", "--tau-offset=0", "--tau-count=3"},
        std::vector<std::string>{"--tau-count=1", "--temperature", "--tau-offset=-5"}}) {
    const auto other = e2e::run_program_with(TOLVANE_PATH, dir, grid);
    probe::expect_normal_end(other);
    probe::expect_same_text(other.out, run.r.out, "the report on another tau grid");
  }
}

// Each table and command line with the report's verdict and the words of the
// warning; --quiet keeps the report and drops the warning.
TEST(TolvaneTemperature, SaysPlainlyWhenThereIsNoMinimumOrNoSymmetry) {
  struct report_case {
    const char* what;
    std::string table;  // "" for the example
    std::vector<std::string> args;
    std::string minimum, symmetry;
    std::vector<std::string> warning;  // parts of it; none when empty
  };
  const std::string balanced = tabulate(-9.0, 9.0, 0.005, [](double w) { return example_spectrum(w, 2.0); });
  const std::string background = tabulate(-9.0, 9.0, 0.005, [](double w) { return example_spectrum(w, 2.0, 1e-3); });
  const std::string positive = tabulate(0.05, 9.0, 0.005, [](double w) { return example_spectrum(w, 2.0); });
  const std::vector<report_case> cases = {
      {"the default resolution, deconvolved",
       "",
       {"--temperature=deconvolved"},
       "no-turn",
       "unknown",
       {"test_skw.dat: g·F has no interior minimum over the window -8 ≤ ω ≤ 8",
        "the window is too narrow for the resolution of full width 10"}},
      {"a window that cuts the spectrum",
       "",
       {"--temperature", "--window=-3,8"},
       "found",
       "window-cuts-spectrum",
       {"F is not symmetric about τ = β/2", "the window -3 ≤ ω ≤ 8 cuts the spectrum, which reaches beyond it",
        "widen --window"}},
      {"the whole table in the window",
       balanced,
       {"--temperature", "--all-rows", "--window=-inf,inf"},
       "found",
       "holds",
       {}},
      {"a background out of balance",
       background,
       {"--temperature", "--all-rows", "--window=-10,10"},
       "found",
       "detailed-balance-fails",
       {"detailed balance S(−ω) = e^(−βω)·S(ω) does not hold in the window (or the table is cut where it ends)"}},
      {"a background out of balance, cut",
       background,
       {"--temperature", "--all-rows", "--window=-6,6"},
       "found",
       "detailed-balance-fails",
       {"does not hold, over the whole table too (asymmetry "}},
      {"one side of w = 0",
       positive,
       {"--temperature", "--all-rows"},
       "one-sided",
       "unknown",
       {"F has no minimum over the window -8 ≤ ω ≤ 8, where the spectrum lies on one side of ω = 0"}},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = example_dir();
    if (!c.table.empty()) e2e::write_file(dir / "test_skw.dat", c.table);
    const auto r = e2e::run_program_with(TOLVANE_PATH, dir, c.args);
    EXPECT_EQ(r.status, 0);
    const report rep = report_of(e2e::records(r.out));
    EXPECT_EQ(rep.names, report_names);
    EXPECT_EQ(rep.text("minimum"), c.minimum);
    EXPECT_EQ(rep.text("symmetry"), c.symmetry);
    EXPECT_EQ(std::isnan(rep.number("beta")), c.minimum != "found");
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("tolvane: warning: ", 0), 0u) << r.err;
      EXPECT_EQ(e2e::records(r.err).size(), 1u) << r.err;
    }
    for (const std::string& part : c.warning) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    std::vector<std::string> quiet = c.args;
    quiet.push_back("--quiet");
    const auto q = e2e::run_program_with(TOLVANE_PATH, dir, quiet);
    EXPECT_EQ(q.err, "");
    EXPECT_EQ(q.out, r.out);
  }
}

// A spectrum broadened by a Gaussian resolution of full width 2 (c from the
// single-precision root of ln 2, as g uses it) has beta = 2 in g F.
TEST(TolvaneTemperature, DeconvolvedReadsBetaThroughANarrowResolution) {
  const double c = (2.0 / 2.0) / probe::sqrt_ln2_binary32();
  const double pi = std::acos(-1.0);
  // Each normal peak times exp(beta w / 2) is a shifted normal peak; broadened,
  // its variance grows by c^2 / 2.
  auto broadened = [&](double w) {
    double s = 0.0;
    const double peaks[][3] = {{0.0, 0.3, 0.5}, {1.5, 0.25, 1.0}, {-1.5, 0.25, 1.0}, {3.5, 0.4, 0.3}, {-3.5, 0.4, 0.3}};
    for (const auto& p : peaks) {
      const double shifted = p[0] + p[1] * p[1];  // beta = 2
      const double area = p[2] * std::exp(p[0] + p[1] * p[1] / 2.0);
      const double var = p[1] * p[1] + c * c / 2.0;
      s += area * std::exp(-(w - shifted) * (w - shifted) / (2 * var)) / std::sqrt(2 * pi * var);
    }
    return s;
  };
  const auto dir = example_dir();
  e2e::write_file(dir / "test_skw.dat", tabulate(-20.0, 20.0, 0.01, broadened));
  const auto r = e2e::run_program_with(TOLVANE_PATH, dir,
                                       {"--temperature=deconvolved", "--fwhm=2", "--all-rows", "--window=-inf,inf"});
  probe::expect_normal_end(r);
  const report rep = report_of(e2e::records(r.out));
  EXPECT_EQ(rep.text("minimised"), "gF");
  EXPECT_EQ(rep.text("minimum"), "found");
  EXPECT_NEAR(rep.number("beta"), 2.0, 1e-9);
  EXPECT_EQ(rep.text("symmetry"), "holds");
}

// g is the reciprocal of the resolution's transform: the resolution itself,
// a Gaussian of unit area and full width 10, gives g F = 1 at every tau (on
// a window wide enough for exp(-tau w) to have died out inside it).
TEST(TolvaneResolution, AGaussianOfUnitAreaAndTheWidthGivesGFOne) {
  const double c = (10.0 / 2.0) / probe::sqrt_ln2_binary32();
  const double pi = std::acos(-1.0);
  const auto dir = example_dir();
  e2e::write_file(dir / "test_skw.dat", tabulate(-100.0, 100.0, 0.02, [&](double w) {
                    return std::exp(-(w * w) / (c * c)) / (c * std::sqrt(pi));
                  }));
  const auto r = e2e::run_program_with(TOLVANE_PATH, dir, {"--all-rows", "--window=-100,100", "--tau-count=230"});
  const auto rows = probe::expect_normal_end(r);
  ASSERT_EQ(rows.size(), 230u);
  for (const auto& row : rows) EXPECT_NEAR(probe::field_value(row, 4), 1.0, 1e-9) << row;
}

// --- marlith --------------------------------------------------------------

TEST(MarlithTemperature, KeepsTheStatisticsRecordAndFort42) {
  const auto dir = example_dir();
  const probe::program_run plain = probe::run_keeping(MARLITH_PATH, dir, {}, "fort.42");
  const probe::program_run temp = probe::run_keeping(MARLITH_PATH, dir, {"--temperature"}, "fort.42");
  const auto records = e2e::records(temp.r.out);
  ASSERT_GT(records.size(), 1u);
  EXPECT_EQ(records[0], e2e::records(plain.r.out)[0]);
  ASSERT_TRUE(temp.side && plain.side);
  probe::expect_same_text(*temp.side, *plain.side, "fort.42");
  const report rep = report_of(records, 1);
  EXPECT_EQ(rep.names, noisy_report_names());
  EXPECT_EQ(rep.text("minimum"), "found");  // the noisy rows hold values <= 0, yet F is convex
  EXPECT_NEAR(rep.number("beta"), 2.0, 0.05);
  // The noise breaks the symmetry, by less than five times what the noise
  // model gives by itself: not laid to the spectrum, no warning.
  EXPECT_GT(rep.number("asymmetry"), 1e-4);
  EXPECT_LT(rep.number("asymmetry"), 5.0 * rep.number("noise_asymmetry"));
  EXPECT_EQ(rep.text("symmetry"), "within-noise");
  EXPECT_EQ(temp.r.status, 0);
  EXPECT_EQ(temp.r.err, "");
}

// The kept rows of the bronze table (every tenth) before the noise, as the
// noise leaves them when it adds none: values below the threshold become 0.
probe::two_columns kept_clean_rows() {
  const probe::two_columns all = probe::columns_of(e2e::example_text("test_skw_av_bronze.dat"));
  probe::two_columns kept;
  for (std::size_t i = 9; i < all.w.size(); i += 10) {
    kept.w.push_back(all.w[i]);
    kept.see.push_back(all.see[i] >= static_cast<double>(1.0e-6f) ? all.see[i] : 0.0);
  }
  return kept;
}

// --noise-free: the transform of the kept rows as the noise finds them, with
// the statistics record of the noisy run; no fort.42 is written, and a noisy
// run's stays as it is.
TEST(MarlithNoiseFree, TransformsTheKeptRowsWithoutTheNoiseAndLeavesFort42Alone) {
  const auto dir = example_dir();
  const probe::two_columns kept = kept_clean_rows();
  const auto plan =
      exptransform::plan_transform(kept.w.data(), kept.see.data(), static_cast<int>(kept.w.size()), -5.0, 5.0, 10.0);
  const probe::program_run fresh = probe::run_keeping(MARLITH_PATH, dir, {"--noise-free"}, "fort.42");
  EXPECT_FALSE(fresh.side) << "fort.42 written";
  const auto records = probe::expect_normal_end(fresh.r);
  ASSERT_EQ(records.size(), 1001u);
  for (std::size_t j = 1; j < records.size(); ++j) {
    const double ft = exptransform::trapezoid_sum(plan, exptransform::tau_at(static_cast<int>(j)));
    EXPECT_NEAR(probe::field_value(records[j], 2), ft, 6e-11 * std::fabs(ft)) << records[j];
  }
  const probe::program_run noisy = probe::run_keeping(MARLITH_PATH, dir, {}, "fort.42");
  const probe::program_run after = probe::run_keeping(MARLITH_PATH, dir, {"--noise-free"}, "fort.42");
  probe::expect_same_text(after.r.out, fresh.r.out, "standard output");
  EXPECT_EQ(records[0], e2e::records(noisy.r.out)[0]);
  ASSERT_TRUE(noisy.side && after.side);
  probe::expect_same_text(*after.side, *noisy.side, "fort.42 of the noisy run");
  // The temperature of the same rows, as the kernel reads it (the flat
  // background of 1e-5 is out of balance: a warning, silenced).
  const auto t = e2e::run_program_with(MARLITH_PATH, dir, {"--noise-free", "--temperature", "--quiet"});
  const report rep = report_of(probe::expect_normal_end(t), 1);
  EXPECT_EQ(rep.number("beta"), exptransform::read_temperature(plan, exptransform::minimised::transform).beta);
}

// The rows of an ensemble: tau, mean F, sd F, mean g F, sd g F.
std::vector<std::vector<double>> ensemble_rows(const e2e::run_result& r) {
  std::vector<std::vector<double>> rows;
  const auto records = probe::expect_normal_end(r);
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].size(), 95u) << records[i];
    std::vector<double> v;
    for (int k = 1; k <= 5; ++k) v.push_back(probe::field_value(records[i], k));
    rows.push_back(v);
  }
  return rows;
}

TEST(MarlithEnsemble, TheSameBytesOnEveryThreadCountAndFort42OfTheFirstSeed) {
  const auto dir = example_dir();
  const probe::program_run one = probe::run_keeping(MARLITH_PATH, dir, {"--seed=3", "--tau-count=40"}, "fort.42");
  const probe::program_run many =
      probe::run_on_every_thread_count(MARLITH_PATH, dir, "fort.42", {"--ensemble=24", "--seed=3", "--tau-count=40"});
  ASSERT_TRUE(one.side && many.side);
  probe::expect_same_text(*many.side, *one.side, "fort.42 against the run of seed 3");
  const auto records = e2e::records(many.r.out);
  ASSERT_EQ(records.size(), 41u);
  EXPECT_EQ(records[0], e2e::records(one.r.out)[0]);  // the statistics of seed 3
  const auto rows = ensemble_rows(many.r);
  for (std::size_t j = 0; j < rows.size(); ++j)
    EXPECT_EQ(probe::field(records[j + 1], 1), probe::field(e2e::records(one.r.out)[j + 1], 1));
}

// The mean over 200 realisations lies within 5 standard errors of the
// noise-free transform of the thinned rows, and the spread is that of the
// noise: sd F(tau)^2 = 32^2 sum over the rows of (a_i exp(-w_i tau))^2 S_i / s,
// a_i the trapezoid weights, to the 20% that 200 samples give (4 sigma). Four
// times the count scale halves the spread of the same seeds.
TEST(MarlithEnsemble, TheMeanAndSpreadFollowTheNoise) {
  const auto dir = example_dir();
  const int n = 200;
  const auto r = e2e::run_program_with(MARLITH_PATH, dir, {"--ensemble=" + std::to_string(n), "--tau-count=300"});
  const auto rows = ensemble_rows(r);
  ASSERT_EQ(rows.size(), 300u);
  const probe::two_columns kept = kept_clean_rows();
  const int m = static_cast<int>(kept.w.size());
  const auto plan = exptransform::plan_transform(kept.w.data(), kept.see.data(), m, -5.0, 5.0, 10.0);
  std::vector<double> a(kept.w.size(), 0.0);
  for (int i = 0; i + 1 < m; ++i) {
    if (!(-5.0 <= kept.w[i] && kept.w[i] <= 5.0)) continue;
    a[i] += (kept.w[i + 1] - kept.w[i]) / 2;
    a[i + 1] += (kept.w[i + 1] - kept.w[i]) / 2;
  }
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const double tau = rows[j][0];
    SCOPED_TRACE(tau);
    const double clean = exptransform::trapezoid_sum(plan, tau);
    EXPECT_LE(std::fabs(rows[j][1] - clean), 5.0 * rows[j][2] / std::sqrt(n));
    double variance = 0.0;
    for (int i = 0; i < m; ++i) {
      const double e = a[i] * std::exp(-kept.w[i] * tau);
      variance += e * e * kept.see[i] / 1.0e6 * 32.0 * 32.0;
    }
    EXPECT_NEAR(rows[j][2] / std::sqrt(variance), 1.0, 0.2);
  }
  const auto quieter = ensemble_rows(e2e::run_program_with(
      MARLITH_PATH, dir, {"--ensemble=" + std::to_string(n), "--tau-count=300", "--count-scale=4e6"}));
  ASSERT_EQ(quieter.size(), rows.size());
  for (std::size_t j = 0; j < rows.size(); ++j) EXPECT_NEAR(rows[j][2] / quieter[j][2], 2.0, 1e-6) << rows[j][0];
}

// With --temperature: beta over the realisations, each that of a run with
// its seed; the mean within 5 standard errors of the beta of the noise-free
// thinned rows.
TEST(MarlithEnsemble, BetaOverTheRealisations) {
  const auto dir = example_dir();
  const int n = 60;
  const auto r =
      e2e::run_program_with(MARLITH_PATH, dir, {"--ensemble=" + std::to_string(n), "--seed=5", "--temperature"});
  const auto records = probe::expect_normal_end(r);
  const report rep = report_of(records, 1);
  const std::vector<std::string> names = {
      "minimised", "window",  "fwhm",           "realisations",   "seeds",           "minima", "beta_mean",
      "beta_sd",   "beta_se", "T_of_beta_mean", "asymmetry_mean", "noise_asymmetry", "seed"};
  EXPECT_EQ(rep.names, names);
  EXPECT_EQ(rep.number("realisations"), n);
  EXPECT_EQ(rep.number("seeds", 1), 5 + n - 1);
  EXPECT_EQ(rep.number("minima"), n);
  ASSERT_EQ(records.size(), 1u + 12u + n);
  double sum = 0.0, squares = 0.0;
  std::vector<double> betas;
  for (int k = 0; k < n; ++k) {
    const auto f = probe::fields_of(records[13 + k]);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[1], std::to_string(5 + k));
    EXPECT_EQ(f[4], "found");
    betas.push_back(probe::number(f[3]));
    sum += betas.back();
  }
  const double mean = sum / n;
  for (const double b : betas) squares += (b - mean) * (b - mean);
  EXPECT_NEAR(rep.number("beta_mean"), mean, 1e-12);
  EXPECT_NEAR(rep.number("beta_sd"), std::sqrt(squares / (n - 1)), 1e-12);
  EXPECT_NEAR(rep.number("beta_se"), rep.number("beta_sd") / std::sqrt(n), 1e-15);
  // Two seeds, each against a run of its own.
  for (const int k : {0, 17}) {
    const auto single = e2e::run_program_with(MARLITH_PATH, dir, {"--seed=" + std::to_string(5 + k), "--temperature"});
    const report one = report_of(e2e::records(single.out), 1);
    EXPECT_EQ(one.text("beta"), probe::fields_of(records[13 + k])[3]) << "seed " << 5 + k;
  }
  const probe::two_columns kept = kept_clean_rows();
  const auto plan =
      exptransform::plan_transform(kept.w.data(), kept.see.data(), static_cast<int>(kept.w.size()), -5.0, 5.0, 10.0);
  const auto clean = exptransform::read_temperature(plan, exptransform::minimised::transform);
  EXPECT_LE(std::fabs(rep.number("beta_mean") - clean.beta), 5.0 * rep.number("beta_se"));
}

// Realisations without a minimum are named in one warning, and the report
// says why for each: with the default resolution g F has no interior minimum
// in the window of +-5.
TEST(MarlithEnsemble, RealisationsWithoutAMinimumAreSaid) {
  const auto dir = example_dir();
  const auto r = e2e::run_program_with(MARLITH_PATH, dir, {"--ensemble=4", "--temperature=deconvolved", "--seed=7"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "marlith: warning: 4 of the 4 realisations have no minimum of g·F (the first: seed 7, no-turn): no β "
            "can be given\n");
  const auto records = e2e::records(r.out);
  const report rep = report_of(records, 1);
  EXPECT_EQ(rep.text("minimised"), "gF");
  EXPECT_EQ(rep.number("minima"), 0.0);
  EXPECT_TRUE(std::isnan(rep.number("beta_mean")));
  ASSERT_EQ(records.size(), 1u + 12u + 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(records[13 + k], " seed " + std::to_string(7 + k) + " beta NaN no-turn") << k;
}

}  // namespace
