// quorvel's own poles end to end: --poles-at-rows and --poles-file in the
// default, --exact and --check modes against the kernels run in this process
// (the quadrature of one pole, the exact values of a list), the failures of a
// poles file, and the warning of poles that hardly meet the table's range.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/dispersion/quadrature_pole.h>

#include "e2e.h"
#include "support/oscillator_table.h"
#include "support/printed.h"
#include "support/quorvel_run.h"

namespace dispersion = quorvel_suite::dispersion;

namespace {

namespace fs = std::filesystem;
using quorvel_run::es15;

constexpr double pi = 3.141592653589793;
const std::string end_point_start = " *****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT";

// The example's oscillator on w = 0, 0.05, ..., 5: W = 5, small enough for
// quick runs, with spikes of the quadrature for the self-check to find.
struct small_table {
  std::vector<double> ws, impir;
  std::string text;  // 13 header records, then "label w 0 0 chi''"
};
small_table oscillator_table() {
  small_table t;
  for (int i = 0; i < 13; ++i) t.text += "# header\n";
  for (int i = 0; i <= 100; ++i) {
    const double w = i * 0.05;
    t.ws.push_back(w);
    t.impir.push_back(oscillator::chi2(w));
    t.text +=
        std::to_string(i + 1) + " " + probe::shortest_text(w) + " 0 0 " + probe::shortest_text(t.impir.back()) + "\n";
  }
  return t;
}

// The values the default mode prints at `poles`, by the quadrature of one
// pole at the default accuracy, and those of --exact.
std::vector<double> quadrature_values(const small_table& t, const std::vector<double>& poles) {
  const dispersion::spectrum s(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size()));
  std::vector<double> v;
  for (const double w : poles) v.push_back(-(dispersion::quadrature_pole(s, w, 0.001).r / pi));
  return v;
}
std::vector<double> exact_values(const small_table& t, const std::vector<double>& poles) {
  const dispersion::exact_table e =
      dispersion::prepare_exact(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size()));
  std::vector<double> v;
  for (const auto& x : dispersion::exact_poles(e, poles)) v.push_back(x.value);
  return v;
}

// Checks the output of a run at `poles`: one row per pole, in order, with
// the label of the last row, the pole and `values`; an end-point line before
// each row of a pole at -W or W (5 here), and nothing else.
void expect_rows(const std::string& out, const std::vector<double>& poles, const std::vector<double>& values) {
  const auto lines = e2e::records(out);
  std::size_t at = 0;
  for (std::size_t i = 0; i < poles.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "pole " << i + 1 << ", w = " << poles[i]);
    ASSERT_LT(at, lines.size());
    if (std::fabs(poles[i]) == 5.0) {
      EXPECT_EQ(lines[at].rfind(end_point_start, 0), 0u) << lines[at];
      EXPECT_EQ(probe::values_after(lines[at], end_point_start), (std::vector<double>{-5.0, 5.0, poles[i]}));
      ++at;
      ASSERT_LT(at, lines.size());
    }
    EXPECT_EQ(lines[at], es15(101.0) + es15(poles[i]) + es15(values[i]));
    ++at;
  }
  EXPECT_EQ(at, lines.size());
}

// The warning of the default run's own check, as it must read for the
// values printed against the exact ones, or nothing when none is off.
std::string self_check_warning(const std::vector<double>& poles, const std::vector<double>& q,
                               const std::vector<double>& x) {
  const dispersion::check_report r = dispersion::check_poles(poles, q, x);
  if (r.worst.empty()) return "";
  const std::size_t i = r.worst.front();
  auto text = [](double v) {
    const std::string f = es15(v);
    return f.substr(f.find_first_not_of(' '));
  };
  return "quorvel: warning: " + std::to_string(r.worst.size()) + " of " + std::to_string(poles.size()) +
         (poles.size() == 1 ? " pole" : " poles") + " printed" + (r.worst.size() == 1 ? " differs" : " differ") +
         " from the exact transform of the interpolated table by more than 0.001*(S+|exact|), S = " + text(r.scale) +
         " the largest |exact|; the worst at w = " + text(poles[i]) + ": " + text(q[i]) + " against the exact " +
         text(x[i]) + ". --exact prints the exact values, --check lists those poles\n";
}

// Runs the three modes with the pole options `args` on the table and checks
// each against the kernels: the default mode's rows and its self-check
// warning, --exact's rows, --check's rows (those of the default mode) and its
// report's summary. `spikes`: some poles are known to be off.
void expect_modes(const small_table& t, const std::vector<std::string>& args, const std::vector<double>& poles,
                  bool spikes, const std::string& poles_file = "") {
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "test.dat", t.text);
  if (!poles_file.empty()) e2e::write_file(dir / "poles.txt", poles_file);
  const std::vector<double> q = quadrature_values(t, poles);
  const std::vector<double> x = exact_values(t, poles);
  const std::string warning = self_check_warning(poles, q, x);
  ASSERT_EQ(warning != "", spikes) << warning;
  {
    SCOPED_TRACE("default mode");
    const auto r = quorvel_run::run_everywhere(dir, args);
    EXPECT_EQ(r.r.status, 0);
    EXPECT_EQ(r.r.err, warning);
    expect_rows(r.r.out, poles, q);
  }
  {
    SCOPED_TRACE("--exact");
    std::vector<std::string> exact = args;
    exact.push_back("--exact");
    const auto r = quorvel_run::run_everywhere(dir, exact);
    EXPECT_EQ(r.r.status, 0);
    EXPECT_EQ(r.r.err, "");
    expect_rows(r.r.out, poles, x);
  }
  {
    SCOPED_TRACE("--check");
    std::vector<std::string> check = args;
    check.push_back("--check");
    const auto r = quorvel_run::run(dir, check, 3);
    EXPECT_EQ(r.r.status, 0);
    expect_rows(r.r.out, poles, q);
    const auto lines = e2e::records(r.r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back() + "\n", dispersion::check_poles(poles, q, x).summary + "\n");
    EXPECT_EQ(r.r.err.find("quorvel: warning"), std::string::npos) << r.r.err;
  }
}

TEST(QuorvelPoles, AtRowsGivesOnePoleAtEachFrequency) {
  const small_table t = oscillator_table();
  expect_modes(t, {"--poles-at-rows"}, t.ws, true);
}

TEST(QuorvelPoles, AtRowsTakesEachFrequencyOnceInAscendingOrder) {
  // A step (two rows at 1) and a table out of order: one pole per frequency,
  // ascending, whatever the order of the rows.
  std::string text;
  for (int i = 0; i < 13; ++i) text += "# header\n";
  text += "1 0 0 0 0\n2 1 0 0 0.5\n3 0.5 0 0 0.25\n4 1 0 0 0.75\n5 2 0 0 0.5\n";
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "test.dat", text);
  const auto r = quorvel_run::run(dir, {"--poles-at-rows", "--quiet"});
  EXPECT_EQ(r.r.status, 0);
  const auto lines = e2e::records(r.r.out);
  ASSERT_EQ(lines.size(), 5u) << r.r.out;  // four poles, the last with its end-point line
  const double expected[] = {0.0, 0.5, 1.0, 2.0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(probe::field(lines[i], 2, 15), es15(expected[i])) << i;
  EXPECT_EQ(lines[3].rfind(end_point_start, 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], es15(5.0) + es15(2.0) + es15(-0.0));
}

TEST(QuorvelPoles, FileGivesItsPolesInItsOrder) {
  // Blank records are skipped, a record's first number is its pole and the
  // rest is not read; duplicates stay; poles beyond W and on -W are fine.
  const small_table t = oscillator_table();
  const std::vector<double> poles = {3.5, -1.0, 0.25, 3.5, 12.0, -5.0, 1.0};
  expect_modes(t, {"--poles-file=poles.txt"}, poles, false, "3.5\n\n-1 extra 2\n  0.25,7\n3.5\n 1.2e1\n-5\n\n1");
}

TEST(QuorvelPoles, SkipCommentsSkipsTheCommentLinesOfTheFileToo) {
  // The table's 13 comment lines are skipped as well: it has no header then.
  const small_table t = oscillator_table();
  expect_modes(t, {"--poles-file=poles.txt", "--skip-comments", "--header-records=0"}, {3.5, -1.0, 0.25}, false,
               "# in the table's unit\n3.5\n  #-2\n-1\n0.25 # the last\n");
}

TEST(QuorvelPoles, AFileOfOnePoleThatTheQuadratureMisses) {
  // Pole 465 of the grid of 600 on [-4, 4]; the warning in the singular.
  const small_table t = oscillator_table();
  const double w = 464.0 * (8.0 / 600.0) + -4.0;
  expect_modes(t, {"--poles-file=poles.txt"}, {w}, true, probe::shortest_text(w) + "\n");
}

TEST(QuorvelPoles, FileFromStandardInput) {
  const small_table t = oscillator_table();
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "test.dat", t.text);
  e2e::child_options options;
  options.input = "0.5\n-0.5\n";
  const auto r = quorvel_run::run(dir, {"--poles-file=-", "--exact"}, 1, options);
  EXPECT_EQ(r.r.status, 0);
  EXPECT_EQ(r.r.err, "");
  expect_rows(r.r.out, {0.5, -0.5}, exact_values(t, {0.5, -0.5}));
}

TEST(QuorvelPoles, BadPolesFilesEndTheRunNamingTheRecord) {
  const small_table t = oscillator_table();
  const struct {
    const char* name;
    const char* text;  // nullptr: no file
    std::string message;
  } cases[] = {
      {"nan", "1\n\nnan\n2\n", "the poles file poles.txt, record 3: the pole is NaN or missing"},
      {"infinite", "1\n2\n-inf\n", "the poles file poles.txt, record 3: the pole is -Infinity"},
      {"too large for double precision", "1e999\n", "the poles file poles.txt, record 1: the pole is Infinity"},
      {"malformed", "1\n2x 3\n", "the poles file poles.txt, record 2: '2x' is not a number"},
      {"malformed after a comma", "1\n\n  w,2\n", "the poles file poles.txt, record 3: 'w' is not a number"},
      {"a comment line", "1\n  # in eV\n2\n",
       "the poles file poles.txt, record 2: '#' is not a number; every pole must be a finite number; the record "
       "looks like a comment line: give --skip-comments to skip records whose first non-blank character is #\n"},
      {"empty", "", "the poles file poles.txt holds no poles"},
      {"blank records only", "\n   \n\n", "the poles file poles.txt holds no poles"},
      {"missing", nullptr, "cannot open poles.txt for reading"},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"--quiet", "--exact", "--check"}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << mode);
      const fs::path dir = e2e::scratch_dir() / c.name / (mode + 2);
      fs::create_directories(dir);
      e2e::write_file(dir / "test.dat", t.text);
      if (c.text != nullptr) e2e::write_file(dir / "poles.txt", c.text);
      const auto r = quorvel_run::run(dir, {"--poles-file=poles.txt", mode});
      EXPECT_EQ(r.r.status, 1);
      EXPECT_EQ(r.r.out, "");
      EXPECT_NE(r.r.err.find("quorvel: " + c.message), std::string::npos) << r.r.err;
      EXPECT_EQ(e2e::records(r.r.err).size(), 1u) << r.r.err;
      EXPECT_FALSE(r.side) << "fort.21 was written";
    }
  }
}

TEST(QuorvelPoles, TheSelfCheckCoversThePolesPrintedBeforeAPolintStop) {
  // Rows 1 and 2 both at ω = 0: the exact transform takes the table, but a
  // lookup at x = 0 exactly stops the run. At the fourth pole the first try
  // of the folded integral evaluates x = (w + (w + W) / 2) - x_1 (w + W) / 2
  // with the first Gauss node x_1, which rounds to 0 exactly.
  const small_table base = oscillator_table();
  small_table t;
  t.ws = base.ws;
  t.impir = base.impir;
  t.ws.insert(t.ws.begin(), 0.0);
  t.impir.insert(t.impir.begin(), 0.0);
  for (int i = 0; i < 13; ++i) t.text += "# header\n";
  for (std::size_t i = 0; i < t.ws.size(); ++i)
    t.text += "102 " + probe::shortest_text(t.ws[i]) + " 0 0 " + probe::shortest_text(t.impir[i]) + "\n";
  const double stop = -0.09734266360395538;
  {
    const dispersion::spectrum s(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size()));
    const auto r = dispersion::quadrature_pole(s, stop, 0.001);
    ASSERT_FALSE(r.d.events.empty());
    ASSERT_EQ(r.d.events.back().kind, dispersion::event_kind::polint_stop);
  }
  // Two poles of the grid of 600 on [-4, 4] that the quadrature misses, and one it does not.
  const std::vector<double> printed = {136.0 * (8.0 / 600.0) + -4.0, 167.0 * (8.0 / 600.0) + -4.0, 1.0};
  std::string file;
  for (const double w : printed) file += probe::shortest_text(w) + "\n";
  file += probe::shortest_text(stop) + "\n2\n";
  const std::vector<double> q = quadrature_values(t, printed);
  const std::string warning = self_check_warning(printed, q, exact_values(t, printed));
  ASSERT_NE(warning, "");
  EXPECT_NE(warning.find(" 2 of 3 poles printed "), std::string::npos) << warning;
  const std::string stop_lines =
      "quorvel: warning: test.dat, records 14 and 15: rows 1 and 2 share the frequency ω = 0, so the line through "
      "them, which quorvel extends down to ω = 0, is undefined, and the pole w = -0.09734266360395538 needs it "
      "there: give rows 1 and 2 different frequencies\n"
      "STOP failure in polint\n";
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "test.dat", t.text);
  e2e::write_file(dir / "poles.txt", file);
  const auto r = quorvel_run::run_everywhere(dir, {"--poles-file=poles.txt"});
  EXPECT_EQ(r.r.status, 0);
  EXPECT_EQ(r.r.err, warning + stop_lines);
  EXPECT_FALSE(r.side) << "fort.21 was written";
  std::string rows;
  for (std::size_t i = 0; i < printed.size(); ++i) rows += es15(102.0) + es15(printed[i]) + es15(q[i]) + "\n";
  EXPECT_EQ(r.r.out, rows);
  const auto quiet = quorvel_run::run(dir, {"--poles-file=poles.txt", "--quiet"});
  EXPECT_EQ(quiet.r.err, "STOP failure in polint\n");
  EXPECT_EQ(quiet.r.out, rows);
}

TEST(QuorvelPoles, PolesThatHardlyMeetTheTableAreWarnedOf) {
  // The example in other units: frequencies times 100 (W = 1000) against the
  // default poles, and the example against poles mostly beyond W = 10.
  std::string scaled;
  for (const std::string& line : e2e::records(e2e::example_text("test.dat"))) {
    if (line.empty() || line[0] == '#') {
      scaled += line + "\n";
      continue;
    }
    std::vector<std::string> fields;
    for (std::size_t p = 0; p < line.size();) {
      const std::size_t start = line.find_first_not_of(' ', p);
      if (start == std::string::npos) break;
      const std::size_t stop = std::min(line.find(' ', start), line.size());
      fields.push_back(line.substr(start, stop - start));
      p = stop;
    }
    ASSERT_GE(fields.size(), 5u) << line;
    fields[1] = probe::shortest_text(100.0 * std::stod(fields[1]));
    std::string row;
    for (const auto& f : fields) row += (row.empty() ? "" : " ") + f;
    scaled += row + "\n";
  }
  const std::string narrow =
      "quorvel: warning: the poles from w = -8 to 8 cover less than a tenth of the range [−W, W] = [-1000, 1000] "
      "of test.dat: if its frequencies are in another unit than the poles, give --pole-range in theirs\n";
  const std::string beyond =
      "quorvel: warning: 3 of 4 poles lie beyond the range [−W, W] = [-10, 10] of test.dat, where χ' holds only the "
      "tail of the table's integral: if the poles are in another unit than the frequencies, give the poles in "
      "theirs\n";
  const struct {
    const char* name;
    std::string table;
    std::vector<std::string> args;
    std::string warning;  // the first line of standard error
  } cases[] = {
      {"meV table, default poles", scaled, {"--exact"}, narrow},
      {"meV table, a pole range of its own", scaled, {"--exact", "--pole-range=-800,800"}, ""},
      {"poles mostly beyond W", e2e::example_text("test.dat"), {"--exact", "--poles-file=poles.txt"}, beyond},
      {"half the poles beyond W", e2e::example_text("test.dat"), {"--exact", "--pole-range=-20,20", "--poles=4"}, ""},
      {"a single pole beyond W",
       e2e::example_text("test.dat"),
       {"--exact", "--pole-range=20,21", "--poles=1"},
       "quorvel: warning: 1 of 1 pole lies beyond the range [−W, W] = [-10, 10] of test.dat, where χ' holds only the "
       "tail of the table's integral: if the poles are in another unit than the frequencies, give the poles in "
       "theirs\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = e2e::scratch_dir() / c.name;
    fs::create_directories(dir);
    e2e::write_file(dir / "test.dat", c.table);
    e2e::write_file(dir / "poles.txt", "-30\n5\n20\n40\n");
    const auto r = quorvel_run::run(dir, c.args);
    EXPECT_EQ(r.r.status, 0);
    EXPECT_EQ(r.r.err, c.warning);
    // The warning changes no row.
    const auto quiet_args = [&] {
      auto a = c.args;
      a.push_back("--quiet");
      return a;
    }();
    EXPECT_EQ(quorvel_run::run(dir, quiet_args).r.out, r.r.out);
  }
}

}  // namespace
