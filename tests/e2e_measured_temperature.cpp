// The temperature as measurements give it, end to end with the built programs
// in a scratch directory: a resolution table in place of the Gaussian (its g in
// the rows, F/F_R for the temperature, its faults named by record), the ratio
// of two spectra taken with one instrument, and the scan of windows whose rows
// end the output; on spectra in detailed balance broadened by asymmetric
// instruments in closed form.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/balanced_lines.h"
#include "support/printed.h"
#include "support/sqrt_ln2.h"

namespace {

namespace fs = std::filesystem;
using namespace probe::lines;

std::string text_of(const table& t) {
  std::string out;
  for (std::size_t i = 0; i < t.w.size(); ++i)
    out += probe::shortest_text(t.w[i]) + " " + probe::shortest_text(t.s[i]) + "\n";
  return out;
}

// The value of the report's record `name` (its k-th number).
double report_value(const std::vector<std::string>& records, const std::string& name, std::size_t k = 0) {
  for (const std::string& r : records) {
    const auto f = probe::fields_of(r);
    if (!f.empty() && f[0] == name && f.size() > k + 1) return f[k + 1] == "NaN" ? NAN : probe::number(f[k + 1]);
  }
  ADD_FAILURE() << "no record " << name;
  return NAN;
}

std::string report_text(const std::vector<std::string>& records, const std::string& name) {
  for (const std::string& r : records) {
    const auto f = probe::fields_of(r);
    if (!f.empty() && f[0] == name && f.size() > 1) return f[1];
  }
  return "<missing>";
}

const std::vector<gaussian> instrument = {{0.8, 0.0, 0.6}, {0.2, 1.1, 0.9}};

// A scratch directory with the spectrum in balance at beta broadened by the
// instrument (spectrum.dat), a second one of other lines (second.dat) and the
// instrument tabulated on its own grid (r.dat).
fs::path measured_dir(double beta) {
  const auto dir = e2e::scratch_dir();
  e2e::write_file(dir / "spectrum.dat",
                  text_of(tabulate(broadened(balanced_lines(beta, 1.0, 2.5), instrument), -40.0, 40.0, 0.02)));
  e2e::write_file(dir / "second.dat",
                  text_of(tabulate(broadened(balanced_lines(beta, 1.6, 0.0), instrument), -40.0, 40.0, 0.02)));
  e2e::write_file(dir / "r.dat", "# the instrument\n" + text_of(tabulate(instrument, -12.0, 12.0, 0.01)));
  return dir;
}

TEST(TolvaneResolution, AGaussianTableGivesTheDefaultRows) {
  const auto dir = e2e::scratch_dir();
  e2e::copy_example("test_skw.dat", dir);
  const double c = (10.0 / 2.0) / probe::sqrt_ln2_binary32();
  const double sigma = c / std::sqrt(2.0);
  table gaussian_table;
  for (int i = -8000; i <= 8000; ++i) {
    gaussian_table.w.push_back(0.02 * i);
    gaussian_table.s.push_back(std::exp(-(0.02 * i) * (0.02 * i) / (c * c)));
  }
  e2e::write_file(dir / "r.dat", text_of(gaussian_table));
  const auto plain = e2e::run_program_with(TOLVANE_PATH, dir, {});
  const auto measured = e2e::run_program_with(TOLVANE_PATH, dir, {"--resolution=r.dat"});
  ASSERT_EQ(measured.status, 0) << measured.err;
  EXPECT_EQ(measured.err, "");
  const auto a = e2e::records(plain.out), b = e2e::records(measured.out);
  ASSERT_EQ(a.size(), 1000u);
  ASSERT_EQ(b.size(), 1000u);
  int compared = 0;
  for (std::size_t j = 0; j < a.size(); ++j) {
    EXPECT_EQ(a[j].substr(0, 38), b[j].substr(0, 38));  // tau and F as before
    const double tau = probe::field_value(a[j], 1);
    const double far = sigma * sigma * std::fabs(tau) + 8.0 * sigma;
    if (far > 160.0 || std::exp(-(far * far) / (c * c)) < 1e-300) continue;
    EXPECT_NEAR(probe::field_value(b[j], 3) / probe::field_value(a[j], 3), 1.0, 1e-9) << a[j];
    ++compared;
  }
  EXPECT_GT(compared, 600);
}

TEST(TolvaneResolution, RefusesTheFwhmAndTablesThatAreNoResolution) {
  const auto dir = e2e::scratch_dir();
  e2e::copy_example("test_skw.dat", dir);
  struct bad {
    const char* what;
    std::string table;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<bad> cases = {
      {"with --fwhm",
       "0 1\n1 1\n",
       {"--fwhm=3", "--resolution=r.dat"},
       2,
       "tolvane: --resolution: --resolution and --fwhm exclude each other"},
      {"a NaN",
       "0 1\n1 nan\n2 1\n",
       {"--resolution=r.dat"},
       1,
       "the resolution r.dat, record 2: the resolution has a NaN in row 2"},
      {"one row",
       "0 1\n",
       {"--resolution=r.dat"},
       1,
       "the resolution r.dat: the resolution has 1 row: a panel needs two"},
      {"a negative area",
       "0 -1\n1 -1\n2 0.5\n",
       {"--resolution=r.dat"},
       1,
       "the resolution r.dat: the resolution's area by the trapezoid is negative"},
      {"a row of one number",
       "0 1\n1\n2 1\n",
       {"--resolution=r.dat"},
       1,
       "the resolution r.dat, record 2: the row holds one number"},
      {"a comment without --skip-comments", "# R\n0 1\n1 1\n", {"--resolution=r.dat"}, 1, "r.dat"},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::write_file(dir / "r.dat", c.table);
    const auto r = e2e::run_program_with(TOLVANE_PATH, dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(MeasuredTemperature, TheResolutionDividedOutAndTheRatioGiveBeta) {
  for (const double beta : {0.8, 2.0}) {
    SCOPED_TRACE(beta);
    const auto dir = measured_dir(beta);
    const std::string all[] = {"--all-rows", "--window=-40,40", "--skip-comments"};
    std::vector<std::string> args(std::begin(all), std::end(all));
    args.insert(args.end(), {"--temperature=deconvolved", "--resolution=r.dat", "spectrum.dat"});
    const auto r = e2e::run_program_with(TOLVANE_PATH, dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rec = e2e::records(r.out);
    EXPECT_EQ(report_text(rec, "minimised"), "F/FR");
    EXPECT_NEAR(report_value(rec, "beta"), beta, 1e-6);
    EXPECT_EQ(rec.back().substr(0, 14), " first_moment ");
    // The area of S: its lines' weights.
    double area = 0.0;
    for (const gaussian& g : balanced_lines(beta, 1.0, 2.5)) area += g.weight;
    EXPECT_NEAR(report_value(rec, "area") / area, 1.0, 1e-9);
    // Without the instrument: F_1/F_2 of two spectra taken with it.
    std::vector<std::string> ratio(std::begin(all), std::end(all));
    ratio.insert(ratio.end(), {"--temperature", "--ratio=second.dat", "spectrum.dat"});
    const auto q = e2e::run_program_with(TOLVANE_PATH, dir, ratio);
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.err, "");
    const auto qr = e2e::records(q.out);
    EXPECT_EQ(report_text(qr, "minimised"), "F1/F2");
    EXPECT_NEAR(report_value(qr, "beta"), beta, 1e-6);
    // The lines at +-2.5 over a single wider line: a minimum at beta / 2.
    EXPECT_EQ(report_text(qr, "stationary"), "minimum");
    EXPECT_GT(report_value(qr, "contrast"), 1e-3);
    // A spectrum over itself is flat, which a warning says.
    std::vector<std::string> same(std::begin(all), std::end(all));
    same.insert(same.end(), {"--temperature", "--ratio=spectrum.dat", "spectrum.dat"});
    const auto flat = e2e::run_program_with(TOLVANE_PATH, dir, same);
    EXPECT_EQ(flat.status, 0);
    EXPECT_NE(flat.err.find("too alike to tell β"), std::string::npos) << flat.err;
  }
}

TEST(MeasuredTemperature, TheScanRowsEndTheOutputAndSayWhenBetaHasNotSettled) {
  const double beta = 0.8;
  const auto dir = measured_dir(beta);
  const std::vector<std::string> base = {"--all-rows", "--skip-comments", "--temperature=deconvolved",
                                         "--resolution=r.dat", "spectrum.dat"};
  struct scan_case {
    std::string scan;
    int n;
    bool settled;
  };
  for (const scan_case& c : {scan_case{"4,30,27", 27, true}, scan_case{"3,8,6", 6, false}}) {
    SCOPED_TRACE(c.scan);
    std::vector<std::string> args = base;
    args.push_back("--window-scan=" + c.scan);
    const auto r = e2e::run_program_with(TOLVANE_PATH, dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rec = e2e::records(r.out);
    ASSERT_GT(rec.size(), static_cast<std::size_t>(c.n) + 1);
    const std::size_t first = rec.size() - static_cast<std::size_t>(c.n);
    EXPECT_EQ(rec[first - 1].substr(0, 6), " scan ");
    std::vector<double> betas;
    for (std::size_t k = first; k < rec.size(); ++k) {
      ASSERT_EQ(rec[k].size(), 76u) << rec[k];
      betas.push_back(probe::field_value(rec[k], 2));
      EXPECT_EQ(probe::field_value(rec[k], 3), probe::field_value(rec[k], 3));
    }
    EXPECT_GT(std::fabs(betas.front() - beta), 1e-4);
    if (c.settled) {
      EXPECT_EQ(probe::field_value(rec.back(), 1), 30.0);
      for (std::size_t k = betas.size() - 7; k < betas.size(); ++k) EXPECT_NEAR(betas[k], beta, 1e-6);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find("has not settled over the last quarter of the window scan, x = 7 to 8"), std::string::npos)
          << r.err;
    }
  }
}

TEST(MarlithMeasured, TheRatioEnsembleUsesOneSeedForBothTables) {
  const auto dir = measured_dir(0.8);
  const std::vector<std::string> base = {"--thin=1",      "--count-scale=1e10", "--window=-30,30",
                                         "--temperature", "--ratio=second.dat", "spectrum.dat"};
  std::vector<std::string> ensemble = base;
  ensemble.push_back("--ensemble=3");
  ensemble.push_back("--seed=5");
  const auto e = e2e::run_program_with(MARLITH_PATH, dir, ensemble);
  ASSERT_EQ(e.status, 0) << e.err;
  const auto rec = e2e::records(e.out);
  EXPECT_EQ(report_text(rec, "minimised"), "F1/F2");
  std::vector<double> seeds;
  for (const std::string& r : rec)
    if (r.rfind(" seed ", 0) == 0) seeds.push_back(probe::number(probe::fields_of(r)[3]));
  ASSERT_EQ(seeds.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    std::vector<std::string> one = base;
    one.push_back("--seed=" + std::to_string(5 + k));
    const auto r = e2e::run_program_with(MARLITH_PATH, dir, one);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(report_value(e2e::records(r.out), "beta"), seeds[static_cast<std::size_t>(k)]) << k;
    EXPECT_NEAR(seeds[static_cast<std::size_t>(k)], 0.8, 1e-3);
  }
  // The scan over the realisations: six fields a row.
  ensemble.push_back("--window-scan=10,30,3");
  const auto s = e2e::run_program_with(MARLITH_PATH, dir, ensemble);
  ASSERT_EQ(s.status, 0) << s.err;
  const auto srec = e2e::records(s.out);
  ASSERT_GE(srec.size(), 4u);
  EXPECT_EQ(srec[srec.size() - 4].substr(0, 6), " scan ");
  for (std::size_t k = srec.size() - 3; k < srec.size(); ++k) EXPECT_EQ(srec[k].size(), 114u) << srec[k];
}

// marlith's noise breaks the symmetry of a quotient too: a balanced spectrum
// read through its resolution, or over a second one, is weighed against what
// the noise gives by itself, silent where the window holds it, with a warning
// where the window cuts one tail; the scan's widest window and the ensemble's
// mean asymmetry alike.
TEST(MarlithMeasured, AQuotientIsWeighedAgainstTheNoise) {
  // The spectra on -10..10, where every kept value lies above one count of
  // 1e-8: a noise of some 1e-4 of the transform.
  const auto dir = e2e::scratch_dir();
  e2e::write_file(dir / "spectrum.dat",
                  text_of(tabulate(broadened(balanced_lines(0.8, 1.0, 2.5), instrument), -10.0, 10.0, 0.01)));
  e2e::write_file(dir / "second.dat",
                  text_of(tabulate(broadened(balanced_lines(0.8, 1.6, 0.0), instrument), -10.0, 10.0, 0.01)));
  e2e::write_file(dir / "r.dat", text_of(tabulate(instrument, -12.0, 12.0, 0.01)));
  int beyond_large = 0;
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--temperature=deconvolved", "--resolution=r.dat"},
        std::vector<std::string>{"--temperature", "--ratio=second.dat"}}) {
    SCOPED_TRACE(how[1]);
    for (const int seed : {1, 2, 3}) {
      SCOPED_TRACE(seed);
      std::vector<std::string> args = how;
      args.insert(args.end(), {"--count-scale=1e8", "--seed=" + std::to_string(seed), "--window=-10,10",
                               "--window-scan=6,10,5", "spectrum.dat"});
      const auto r = e2e::run_program_with(MARLITH_PATH, dir, args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const auto rec = e2e::records(r.out);
      EXPECT_NEAR(report_value(rec, "beta"), 0.8, 3e-3);
      if (report_value(rec, "asymmetry") > 1e-4) ++beyond_large;  // the noise's
      const double noise = report_value(rec, "noise_asymmetry");
      EXPECT_GT(noise, 0.0);
      EXPECT_LT(noise, 1e-2);
      const std::string verdict = report_text(rec, "symmetry");
      EXPECT_TRUE(verdict == "within-noise" || verdict == "holds") << verdict;
    }
    // A window that cuts the spectrum below: beyond the noise, and said so.
    std::vector<std::string> cut = how;
    cut.insert(cut.end(), {"--count-scale=1e8", "--window=-5,10", "spectrum.dat"});
    const auto c = e2e::run_program_with(MARLITH_PATH, dir, cut);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.err.find("is not symmetric about τ = β/2"), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find("NaN"), std::string::npos) << c.err;
    cut.insert(cut.end() - 1, "--ensemble=4");
    const auto e = e2e::run_program_with(MARLITH_PATH, dir, cut);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.err.find("over the realisations"), std::string::npos) << e.err;
    const double noise = report_value(e2e::records(e.out), "noise_asymmetry");
    EXPECT_GT(noise, 0.0);
  }
  EXPECT_GE(beyond_large, 2);  // readings that a bare 1e-4 would have failed
}

// FILE2 of --ratio is made noisy as FILE is: when the noise model sets most
// of its kept values to 0, the warning names it, as it names FILE.
TEST(MarlithMeasured, TheNoiseZeroingOfTheSecondTableIsSaid) {
  const auto dir = e2e::scratch_dir();
  e2e::write_file(dir / "spectrum.dat",
                  text_of(tabulate(broadened(balanced_lines(0.8, 1.0, 2.5), instrument), -10.0, 10.0, 0.01)));
  // Most of its rows lie far out in the tails, below one count.
  e2e::write_file(dir / "second.dat",
                  text_of(tabulate(broadened(balanced_lines(0.8, 1.6, 0.0), instrument), -40.0, 40.0, 0.04)));
  const auto r = e2e::run_program_with(
      MARLITH_PATH, dir,
      {"--count-scale=1e8", "--window=-10,10", "--temperature", "--ratio=second.dat", "spectrum.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("spectrum.dat: the noise model sets"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("second.dat: the noise model sets"), std::string::npos) << r.err;
  const auto strict = e2e::run_program_with(
      MARLITH_PATH, dir,
      {"--strict", "--count-scale=1e8", "--window=-10,10", "--temperature", "--ratio=second.dat", "spectrum.dat"});
  EXPECT_EQ(strict.status, 1) << strict.err;
  EXPECT_EQ(strict.out, "");
}

}  // namespace
