// For the end-to-end tests of tolvane's and marlith's command lines: a working
// directory beside the table's, the rows of a two-column table, the usage
// errors of the options both programs share and the check of a usage error.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/printed.h"
#include "support/program_runs.h"
#include "support/transform_text.h"

namespace probe {

// Two directories under a fresh scratch directory: `run`, the working
// directory of a program, and `other`, beside it, for its table.
struct elsewhere_dirs {
  std::filesystem::path root, run, other;
};
inline elsewhere_dirs elsewhere() {
  elsewhere_dirs d;
  d.root = e2e::scratch_dir();
  d.run = d.root / "run";
  d.other = d.root / "other";
  std::filesystem::create_directories(d.run);
  std::filesystem::create_directories(d.other);
  return d;
}

// The first two numbers of every record of a plain table (numbers separated
// by blanks, one row a record, no blank records).
struct two_columns {
  std::vector<double> w, see;
};
inline two_columns columns_of(const std::string& table) {
  two_columns c;
  for (const auto& record : e2e::records(table)) {
    const auto f = fields_of(record);
    EXPECT_GE(f.size(), 2u) << record;
    if (f.size() < 2) continue;
    c.w.push_back(number(f[0]));
    c.see.push_back(number(f[1]));
  }
  return c;
}

// "<program>: <message> (try '<program> --help')", the one line of a usage error.
inline std::string usage_error_line(const std::string& program, const std::string& message) {
  return program + ": " + message + " (try '" + program + " --help')\n";
}

// A table, a command line, and the text the run should write on standard
// error (a warning, a failure).
struct table_case {
  const char* name;
  std::string table;
  std::vector<std::string> args;
  std::string err;
};

// A command line that makes no sense, and the message (after "<program>: ")
// that names its option.
struct usage_case {
  std::vector<std::string> args;
  std::string message;
};

// The usage errors of the options that tolvane and marlith share: the
// window, the tau grid, the width and the common ones.
inline std::vector<usage_case> shared_usage_cases() {
  return {
      {{"--bogus"}, "'--bogus': unknown option"},
      {{"-x"}, "'-x': unknown option"},
      {{"--quiet", "--window"}, "--window: missing value (--window=LO,HI)"},
      {{"--window=5,-5"}, "--window: '5,-5' is an empty range: LO must be less than HI"},
      {{"--window=1,1"}, "--window: '1,1' is an empty range: LO must be less than HI"},
      {{"--tau-count=0"}, "--tau-count: '0' is not a count of 1 or more"},
      {{"--tau-step=0.01x"}, "--tau-step: '0.01x' is not a number"},
      {{"--tau-offset=nan"}, "--tau-offset: 'nan' is not a finite number"},
      {{"--fwhm=abc"}, "--fwhm: 'abc' is not a number"},
      // A τ grid that leaves double precision: τ_j = j·STEP − OFFSET overflows.
      {{"--tau-step=1e308", "--tau-offset=-1e308", "--tau-count=3"},
       "--tau-step: the τ grid 1e+308·j − -1e+308, j = 1..3, reaches Infinity at j = 1 (j·STEP − OFFSET overflows "
       "double precision); give a smaller step, offset or count"},
      {{"--tau-step=1e306", "--tau-count=1000"},
       "--tau-step: the τ grid 1e+306·j − 0.30000001192092896, j = 1..1000, reaches Infinity at j = 1000 (j·STEP − "
       "OFFSET overflows double precision); give a smaller step, offset or count"},
      {{"--quiet=yes"}, "--quiet: takes no value (given 'yes')"},
      {{"a.dat", "b.dat"}, "'b.dat': a second input file; only one may be given (the first was 'a.dat')"},
      {{"-", "-"}, "'-': a second input file; only one may be given (the first was '-')"},
      // The first error counts, and it comes before any file is opened.
      {{"missing.dat", "--fwhm=-1"}, "--fwhm: '-1' is not a number of 0 or more"},
  };
}

// A run ended by a usage error: exit status 2, nothing on standard output,
// the one line on standard error, and the files of its directory as they
// were before it (`before`, from files_in).
inline void expect_usage_error(const e2e::run_result& r, const std::string& program, const std::string& message,
                               const std::map<std::string, std::string>& before, const std::filesystem::path& dir) {
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, usage_error_line(program, message));
  EXPECT_EQ(files_in(dir), before) << "a file was created or changed";
}

}  // namespace probe
