// Warnings that fire when, and only when, a table is read wrongly, end to end
// with the built programs: a window that cuts a spectrum in balance while its
// F stays symmetric, marlith's noise that breaks a balance by itself, a
// window that holds a sliver of the table, a noise model that sets a small
// spectrum to 0, and quorvel's self-check on a table in a small unit.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/printed.h"

namespace {

namespace fs = std::filesystem;

std::string table_text(const std::vector<double>& w, const std::vector<double>& see) {
  std::string t;
  for (std::size_t i = 0; i < w.size(); ++i)
    t += probe::shortest_text(w[i]) + " " + probe::shortest_text(see[i]) + "\n";
  return t;
}

// A spectrum in detailed balance at beta, S(w) = exp(-w^2 / 18) / (1 +
// exp(-beta w)), on `rows` rows from -12 to 12.
std::vector<double> grid(int rows) {
  std::vector<double> w;
  for (int i = 0; i < rows; ++i) w.push_back(-12.0 + 24.0 * i / (rows - 1));
  return w;
}
double balanced(double w, double beta) { return std::exp(-w * w / 18.0) / (1.0 + std::exp(-beta * w)); }

// The same spectrum with A(w) = exp(-w^2 / 4.5), broadened by a Gaussian of
// full width fwhm (S(-w) = exp(-beta w) S(w) then holds for g F, not for F).
double broadened(double w, double beta, double fwhm) {
  const double sd = fwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  const double h = 0.01;
  double sum = 0.0;
  for (int k = -3000; k <= 3000; ++k) {
    const double x = k * h;
    sum += std::exp(-x * x / 4.5) / (1.0 + std::exp(-beta * x)) * std::exp(-(w - x) * (w - x) / (2.0 * sd * sd));
  }
  return sum * h;
}

// The values of the report record `name` in `out`.
std::vector<std::string> record(const std::string& out, const std::string& name) {
  for (const std::string& r : e2e::records(out)) {
    std::vector<std::string> f = probe::fields_of(r);
    if (!f.empty() && f[0] == name) return {f.begin() + 1, f.end()};
  }
  ADD_FAILURE() << "no record " << name;
  return {};
}
double number(const std::string& out, const std::string& name) {
  const auto v = record(out, name);
  return v.empty() || v[0] == "NaN" ? std::nan("") : probe::number(v[0]);
}

struct window_case {
  const char* what;
  double beta;
  bool broad;  // broadened by a Gaussian of FWHM 3, read with --temperature=deconvolved --fwhm=3
  std::string window;
  bool warns;
};

TEST(Findings, ATemperatureWindowThatCutsTheSpectrumIsSaidEvenWhereItsTransformStaysSymmetric) {
  const std::vector<window_case> cases = {
      {"small beta, one tail cut", 0.05, false, "--window=-5,11", true},
      {"small beta, the default window", 0.05, false, "--window=-8,8", true},
      {"small beta, the whole table", 0.05, false, "--window=-12,12", false},
      {"a symmetric window one panel off", 0.37, false, "--window=-2,2", true},
      {"the whole table", 0.37, false, "--window=-inf,inf", false},
      // beta off by 2e-5 only, but F is asymmetric beyond 1e-4: said as before.
      {"large beta, little weight outside", 1.6, false, "--window=-6,6", true},
      {"broadened, cut", 0.05, true, "--window=-6,6", true},
      {"broadened, whole", 0.05, true, "--window=-12,12", false},
  };
  const std::vector<double> w = grid(2401);
  for (const window_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> see;
    for (const double x : w) see.push_back(c.broad ? broadened(x, c.beta, 3.0) : balanced(x, c.beta));
    const fs::path dir = e2e::scratch_dir();
    e2e::write_file(dir / "table.dat", table_text(w, see));
    std::vector<std::string> args = {"--all-rows", c.window, "table.dat"};
    if (c.broad) {
      args.push_back("--temperature=deconvolved");
      args.push_back("--fwhm=3");
    } else {
      args.push_back("--temperature");
    }
    const auto r = e2e::run_program_with(TOLVANE_PATH, dir, args);
    EXPECT_EQ(r.status, 0);
    const double beta = number(r.out, "beta");
    const bool beyond = record(r.out, "table_beyond_window") == std::vector<std::string>{"yes"};
    const double table_beta = number(r.out, "table_beta");
    // The whole table's reading is given whenever the table reaches beyond the window.
    EXPECT_EQ(std::isnan(table_beta), !beyond);
    if (beyond) {
      EXPECT_NEAR(table_beta, c.beta, 1e-6 * c.beta);
    }
    // Warned of wherever the window's beta is off by more than 1e-4 of it;
    // silent, the window holding the table, with beta within that.
    if (std::fabs(beta - c.beta) > 1e-4 * c.beta) {
      EXPECT_TRUE(c.warns) << beta;
    }
    if (!c.warns) {
      EXPECT_LE(std::fabs(beta - c.beta), 1e-4 * c.beta) << beta;
    }
    if (c.warns) {
      EXPECT_EQ(record(r.out, "symmetry"), std::vector<std::string>{"window-cuts-spectrum"});
      // One warning of the cut (a narrow window may also leave out most of the weight).
      int cuts = 0;
      for (const std::string& line : e2e::records(r.err))
        cuts += line.find("cuts the spectrum, which reaches beyond it") != std::string::npos;
      EXPECT_EQ(cuts, 1) << r.err;
    } else {
      EXPECT_EQ(record(r.out, "symmetry"), std::vector<std::string>{"holds"});
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(Findings, MarlithsNoiseAloneIsNoBrokenBalance) {
  // A table in balance at beta = 1.6 on -12..12, 12090 rows: the noise breaks
  // the symmetry at its own level, for every seed, and says nothing.
  const std::vector<double> w = grid(12090);
  std::vector<double> see;
  for (const double x : w) see.push_back(balanced(x, 1.6));
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "table.dat", table_text(w, see));
  for (const char* seed : {"--seed=1", "--seed=2", "--seed=3"}) {
    SCOPED_TRACE(seed);
    const auto r = e2e::run_program_with(MARLITH_PATH, dir, {seed, "--temperature", "table.dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const double noise = number(r.out, "noise_asymmetry");
    EXPECT_GT(noise, 1e-3);
    EXPECT_LT(number(r.out, "asymmetry"), 5.0 * noise);
  }
  const auto e = e2e::run_program_with(MARLITH_PATH, dir, {"--ensemble=6", "--temperature", "table.dat"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "");
  EXPECT_LT(number(e.out, "asymmetry_mean"), 5.0 * number(e.out, "noise_asymmetry"));
  // A spectrum far out of balance (S(w) > 0 on one side only, plus a floor)
  // is laid to the spectrum, not to the noise.
  std::vector<double> skewed;
  for (const double x : w) skewed.push_back(std::exp(-(x - 1.0) * (x - 1.0) / 2.0) + 1e-2);
  e2e::write_file(dir / "skewed.dat", table_text(w, skewed));
  const auto s = e2e::run_program_with(MARLITH_PATH, dir, {"--temperature", "skewed.dat"});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(record(s.out, "symmetry"), std::vector<std::string>{"detailed-balance-fails"});
  EXPECT_NE(s.err.find("detailed balance S(−ω) = e^(−βω)·S(ω) does not hold"), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("times the one the counting noise gives by itself"), std::string::npos) << s.err;
}

TEST(Findings, MarlithsNoiseHidesNoWindowThatCutsTheSpectrum) {
  // The table in balance at beta = 1.6: windows that cut one side read beta
  // 20% off, with an asymmetry within 5 times the noise's (-6,2), or beyond
  // it while the whole table's lies within its own (-2,6): the window cuts
  // the spectrum, for every seed, and the balance is not said to fail.
  const std::vector<double> w = grid(12090);
  std::vector<double> see;
  for (const double x : w) see.push_back(balanced(x, 1.6));
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "table.dat", table_text(w, see));
  for (const char* window : {"--window=-6,2", "--window=-2,6"}) {
    for (const char* seed : {"--seed=1", "--seed=2", "--seed=3"}) {
      SCOPED_TRACE(std::string(window) + " " + seed);
      const auto r = e2e::run_program_with(MARLITH_PATH, dir, {seed, window, "--temperature", "table.dat"});
      EXPECT_EQ(r.status, 0);
      EXPECT_GT(std::fabs(number(r.out, "beta") - 1.6), 0.2);
      EXPECT_EQ(record(r.out, "symmetry"), std::vector<std::string>{"window-cuts-spectrum"});
      EXPECT_NE(r.err.find("cuts the spectrum, which reaches beyond it"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("does not hold"), std::string::npos) << r.err;
    }
  }
}

TEST(Findings, AWindowThatHoldsASliverOfTheTableIsSaid) {
  // The examples are silent: their windows hold nearly all of the weight.
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test_skw.dat", dir);
  e2e::copy_example("test_skw_av_bronze.dat", dir);
  EXPECT_EQ(e2e::run_program_with(TOLVANE_PATH, dir, {}).err, "");
  EXPECT_EQ(e2e::run_program_with(MARLITH_PATH, dir, {}).err, "");
  // The same spectra with ω in a unit 12.5 times smaller.
  for (const char* name : {"test_skw.dat", "test_skw_av_bronze.dat"}) {
    std::string text;
    for (const std::string& r : e2e::records(e2e::example_text(name))) {
      const auto f = probe::fields_of(r);
      text += probe::shortest_text(probe::number(f[0]) * 12.5) + " " + f[1] + "\n";
    }
    e2e::write_file(dir / name, text);
  }
  for (const auto& [program, window] :
       {std::pair<std::string, std::string>{TOLVANE_PATH, "-8 ≤ ω ≤ 8"}, {MARLITH_PATH, "-5 ≤ ω ≤ 5"}}) {
    SCOPED_TRACE(program);
    const auto r = e2e::run_program_with(program, dir, {});
    EXPECT_EQ(r.status, 0);
    const auto lines = e2e::records(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(": the window " + window + " leaves out 9"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("% of the table's ∫|S| dω, where ω runs from -11"), std::string::npos) << lines[0];
  }
}

TEST(Findings, MarlithSaysWhenItsNoiseModelSetsTheSpectrumTo0) {
  const fs::path dir = e2e::scratch_dir();
  std::string text;
  for (const std::string& r : e2e::records(e2e::example_text("test_skw_av_bronze.dat"))) {
    const auto f = probe::fields_of(r);
    text += f[0] + " " + probe::shortest_text(probe::number(f[1]) * 1e-8) + "\n";
  }
  e2e::write_file(dir / "small.dat", text);
  const std::string zeroed =
      "marlith: warning: small.dat: the noise model sets all 597 of the 597 kept values above 0 to 0 (every one "
      "lies below its threshold 9.999999974752427e-07, one count at the count scale s = 1e+06, which takes S·s as "
      "the counts of a value; the largest kept S is 1.072878510845063e-07), so every F(τ) is 0: give "
      "--count-scale=SCALE in "
      "the unit of the table's S, SCALE·S being counts\n";
  const auto r = e2e::run_program_with(MARLITH_PATH, dir, {"small.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, zeroed);
  // The temperature names that cause, not the one side of ω = 0.
  const auto t = e2e::run_program_with(MARLITH_PATH, dir, {"--temperature", "small.dat"});
  EXPECT_EQ(t.err, zeroed +
                       "marlith: warning: small.dat: F is 0 over the window -5 ≤ ω ≤ 5: every value of S is 0, the "
                       "noise model having set the 597 above 0 to 0 (see above), so no temperature can be read\n");
  // A count scale in the table's unit gives its noise back.
  EXPECT_EQ(e2e::run_program_with(MARLITH_PATH, dir, {"--count-scale=1e14", "small.dat"}).err, "");
}

TEST(Findings, QuorvelsSelfCheckSeesATableInASmallUnit) {
  // The example with χ'' × 1e-4: the quadrature's partly absolute tolerance
  // leaves thousands of poles off by more than 0.1% of the scale, which the
  // check, on the scale of the run, counts.
  const fs::path dir = e2e::scratch_dir();
  std::string text;
  int n = 0;
  for (const std::string& r : e2e::records(e2e::example_text("test.dat"))) {
    if (++n <= 13) {
      text += r + "\n";
      continue;
    }
    auto f = probe::fields_of(r);
    f[4] = probe::shortest_text(probe::number(f[4]) * 1e-4);
    for (const std::string& x : f) text += x + " ";
    text += "\n";
  }
  e2e::write_file(dir / "test.dat", text);
  const auto r = e2e::run_program_with(QUORVEL_PATH, dir, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("quorvel: warning: 4058 of 6000 poles printed differ from the exact transform of the "
                        "interpolated table by more than 0.001*(S+|exact|), S = 1.2854393E-04 the largest |exact|; ",
                        0),
            0u)
      << r.err;
}

}  // namespace
