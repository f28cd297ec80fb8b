// Formatted records: the three formats with every kind of value, letters of
// either case, quoted text, and the misuses that end the run.
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "recordio/units.h"
#include "recordio/write_formatted.h"
#include "support/run_ending.h"
#include "support/three_rows.h"

namespace recordio = quorvel_suite::recordio;

namespace {

namespace fs = std::filesystem;

// Infinity and NaN take the word forms, which no digits or exponent can show, so one record can
// test them beside ordinary numbers.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The quoted text has blanks and dots but no numeric field, so it serves both with no values and
// with three.
const char* const end_point_format = "(1X,'*****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT')";

// Output, error text and status are compared whole, so a stray blank or an extra line fails the
// test as surely as a wrong digit.
TEST(WriteFormatted, TheThreeFormats) {
  const fs::path dir = e2e::scratch_dir();
  const auto r = probe::run_units(
      [] {
        recordio::start_run("units");
        // With no exponent width given, a three-digit exponent pushes out the letter: 1.0E-120
        // becomes 1.0000000-120. Negative zero keeps its sign.
        recordio::write_formatted(6, "(3Es15.7)", {1.0, -0.0, 1.0E-120});
        recordio::write_formatted(6, "(3es15.7)", {1.0, -0.0, 1.0E-120});
        // E3 makes room for three exponent digits and so keeps the E, even for the smallest
        // subnormal; Infinity and NaN are right-justified in the 19 columns.
        recordio::write_formatted(6, "(4Es19.10E3)", {-0.2900000121444464, 4.9406564584124654E-324, inf, nan});
        recordio::write_formatted(6, "(4eS19.10e3)", {-0.2900000121444464, 4.9406564584124654E-324, inf, nan});
        recordio::write_formatted(6, end_point_format);
        // Values given to a text-only format follow the text, a blank before each, in short form:
        // -8 8 0.
        recordio::write_formatted(6, end_point_format, {-8.0, 8.0, 0.0});
        recordio::write_formatted(6, "(1x,'it''s ''quoted''')");
        // -1.000E-0300 fills its 12 columns exactly, so it touches the field before it.
        recordio::write_formatted(6, "(2ES12.3E4)", {123456.0, -1e-300});
        recordio::write_formatted(6, "(ES10.2)", {-3.14159});
      },
      dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "  1.0000000E+00 -0.0000000E+00  1.0000000-120\n"
            "  1.0000000E+00 -0.0000000E+00  1.0000000-120\n"
            " -2.9000001214E-001  4.9406564584E-324           Infinity                NaN\n"
            " -2.9000001214E-001  4.9406564584E-324           Infinity                NaN\n"
            " *****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT\n"
            " *****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT -8 8 0\n"
            " it's 'quoted'\n"
            " 1.235E+0005-1.000E-0300\n"
            " -3.14E+00\n");
}

TEST(WriteFormatted, MisuseEndsTheRun) {
  struct misuse {
    const char* format;
    int values;
    const char* message;
  };
  // The first two cases have a sound format and a wrong count; in the others the format itself is
  // refused, even where the count would fit.
  const std::vector<misuse> cases = {
      {"(3Es15.7)", 2, "units: format (3Es15.7) takes 3 values, not 2\n"},
      {"(4Es19.10E3)", 5, "units: format (4Es19.10E3) takes 4 values, not 5\n"},
      {"(3F15.7)", 3, "units: unsupported format (3F15.7)\n"},
      {"(3Es15.7", 3, "units: unsupported format (3Es15.7\n"},
      {"(0Es15.7)", 0, "units: unsupported format (0Es15.7)\n"},
      {"(3Es15.7E0)", 3, "units: unsupported format (3Es15.7E0)\n"},
      {"(1X,'unclosed)", 0, "units: unsupported format (1X,'unclosed)\n"},
      {"", 0, "units: unsupported format \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string format = c.format;
    const int n = c.values;
    // The calls are spelled out by count because a braced list has a fixed length. A new case with
    // 1 or 4 values needs a line here, or nothing is written and no failure comes.
    const std::string failure = probe::failure_of([&] {
      if (n == 0) recordio::write_formatted(6, format);
      if (n == 2) recordio::write_formatted(6, format, {1.0, 2.0});
      if (n == 3) recordio::write_formatted(6, format, {1.0, 2.0, 3.0});
      if (n == 5) recordio::write_formatted(6, format, {1.0, 2.0, 3.0, 4.0, 5.0});
    });
    EXPECT_EQ(probe::failure_line("units", failure), c.message);
  }
}

}  // namespace
