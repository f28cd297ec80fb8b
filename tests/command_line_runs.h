// For the end-to-end tests of tolvane's and marlith's command lines: the
// files of a scratch directory (to show that a run touched none), the rows of
// a two-column table, and the transform of given rows on any grid, computed
// in-process with the kernel and laid out as the programs print it.
#pragma once

#include <charconv>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "exptransform/exptrans.h"
#include "transform_text.h"

namespace probe {

// Every regular file under `dir`, by its path relative to it, with its bytes.
inline std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), dir).string()] = e2e::read_file(entry.path());
  return files;
}

// A number written by to_chars or in a table, read back exactly.
inline double number_of(const std::string& text) {
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << "not a number: '" << text << "'";
  return v;
}

// The shortest text that reads back to x.
inline std::string shortest_text(double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// The blank-separated fields of a record.
inline std::vector<std::string> fields_of(const std::string& record) {
  std::istringstream in(record);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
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
    c.w.push_back(number_of(f[0]));
    c.see.push_back(number_of(f[1]));
  }
  return c;
}

// The rows of the transform of (w, see) over [wlo, whi] on `grid` with
// resolution width `fwhm`, one record each, as tolvane and marlith print them.
inline std::string transform_text(const std::vector<double>& w, const std::vector<double>& see, double wlo,
                                  double whi, const exptransform::tau_grid& grid, double fwhm) {
  std::string text;
  const int m = static_cast<int>(w.size());
  exptransform::exptrans(
      w.data(), see.data(), m, wlo, whi, grid, fwhm,
      [&](const exptransform::transform_row& r) { text += transform_record(r) + "\n"; }, 1);
  return text;
}

// "<program>: <message> (try '<program> --help')", the one line of a usage error.
inline std::string usage_error_line(const std::string& program, const std::string& message) {
  return program + ": " + message + " (try '" + program + " --help')\n";
}

}  // namespace probe
