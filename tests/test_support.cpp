// The checks of the support library fail where they must: a text that is not
// wholly a number, a field past the end of its record, a label that is not
// there, texts that differ (named by their first differing record), and runs
// that did not end as expected.
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/printed.h"
#include "support/runs.h"

namespace {

// Each helper is run on input it must accept and on input it must reject. Accepted input is
// checked by plain calls, where a failure raised inside the helper fails the test itself. Rejected
// input goes through EXPECT_NONFATAL_FAILURE, which intercepts the failures of its statement and
// demands exactly one, nonfatal, whose message contains the given text. A helper must therefore
// report a fault once and carry on, and rewording its message can break these tests.
TEST(Printed, NumbersAsPrinted) {
  EXPECT_EQ(probe::number("  -2.9000001214E-001"), -2.9000001214E-001);
  // This is the smallest positive subnormal double, so a reader that treated underflow as an error
  // would fail here.
  EXPECT_EQ(probe::number("  4.9406564584E-324"), 4.9406564584E-324);
  EXPECT_EQ(probe::number_float("-12.9169"), -12.9169f);
  EXPECT_NONFATAL_FAILURE(probe::number("1.5x"), "not a number: '1.5x'");
  EXPECT_NONFATAL_FAILURE(probe::number("   "), "not a number");
  // Leading blanks are accepted above, a trailing one is not.
  EXPECT_NONFATAL_FAILURE(probe::number("1.5 "), "not a number");
}

TEST(Printed, FieldsOfFixedWidth) {
  // Each field takes 19 characters, its leading blanks included: field 1 is characters 1 to 19,
  // field 2 is 20 to 38, and nothing is left for a field 3.
  const std::string row = " -2.9000001214E-001  0.0000000000E+000";
  EXPECT_EQ(probe::field(row, 1), " -2.9000001214E-001");
  EXPECT_EQ(probe::field(row, 2), "  0.0000000000E+000");
  EXPECT_EQ(probe::field_value(row, 2), 0.0);
  EXPECT_EQ(probe::field("  1.0000000E+00 -5.0000000E-01", 2, 15), " -5.0000000E-01");
  EXPECT_NONFATAL_FAILURE(probe::field(row, 3), "no field 3");
}

TEST(Printed, ValuesAfterALabel) {
  const std::string label = " ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED";
  EXPECT_EQ(probe::values_after(label + " 0 4.656612873077393e-10 -1", label),
            (std::vector<double>{0.0, 0x1p-31, -1.0}));
  // A label with nothing after it gives an empty list; only a missing label is a failure.
  EXPECT_EQ(probe::values_after(label, label), std::vector<double>{});
  EXPECT_NONFATAL_FAILURE(probe::values_after(" another record 1 2", label), "another record");
}

TEST(Printed, BlankSeparatedFieldsAndShortestTexts) {
  EXPECT_EQ(probe::fields_of(" !av=  -12.9\tstandard deviation= 9.9 "),
            (std::vector<std::string>{"!av=", "-12.9", "standard", "deviation=", "9.9"}));
  EXPECT_EQ(probe::fields_of("   "), std::vector<std::string>{});
  EXPECT_EQ(probe::shortest_text(-4.375), "-4.375");
  // The sum is not the double nearest to 0.3, so it takes 17 digits to read back unchanged.
  EXPECT_EQ(probe::shortest_text(0.1 + 0.2), "0.30000000000000004");
}

TEST(Printed, SignificantDigits) {
  EXPECT_EQ(probe::significant(-0.17228f, 6), "-0.17228");
  EXPECT_EQ(probe::significant(9.939521f, 6), "9.93952");
}

TEST(Runs, DifferentTextsAreNamedByTheirFirstDifferingRecord) {
  probe::expect_same_text("a\nb\nc\n", "a\nb\nc\n");
  EXPECT_NONFATAL_FAILURE(probe::expect_same_text("a\nx\nc\n", "a\nb\nc\n"),
                          "from record 2 (of 3 and 3): 'x' instead of 'b'");
  // The shorter text has no record 2, and '<end>' stands in its place.
  EXPECT_NONFATAL_FAILURE(probe::expect_same_text("a\n", "a\nb\n"), "'<end>' instead of 'b'");
  EXPECT_NONFATAL_FAILURE(probe::expect_same_text("a\n", "b\n", "fort.42"), "fort.42: texts differ from record 1");
  // A missing final line feed is a difference too.
  EXPECT_NONFATAL_FAILURE(probe::expect_same_text("a\nb", "a\nb\n"), "one ends without a line feed");
  EXPECT_NONFATAL_FAILURE(probe::expect_same_text("a\nb\n", "a\nb"), "one ends without a line feed");
}

TEST(Runs, NormalEndsAndFailures) {
  e2e::run_result normal;
  normal.status = 0;
  normal.out = "row 1\nrow 2\n";
  EXPECT_EQ(probe::expect_normal_end(normal), (std::vector<std::string>{"row 1", "row 2"}));
  // Each bad result is a copy of the good one with one field changed, so the one failure has one
  // cause.
  e2e::run_result warned = normal;
  warned.err = "warning\n";
  EXPECT_NONFATAL_FAILURE(probe::expect_normal_end(warned), "warning");
  e2e::run_result cut = normal;
  cut.out = "row 1\nrow";
  EXPECT_NONFATAL_FAILURE(probe::expect_normal_end(cut), "no line feed");

  e2e::run_result failed;
  failed.status = 1;
  failed.err = "tolvane: test_skw.dat: end of file\n";
  probe::expect_failure(failed, {"tolvane", "end of file"});
  EXPECT_NONFATAL_FAILURE(probe::expect_failure(failed, {"record 7"}), "'record 7' is not in standard error");
  e2e::run_result ended_well;
  ended_well.status = 0;
  // With no texts to look for, only the status can fail; the expected message is the expression as
  // the helper spells it.
  EXPECT_NONFATAL_FAILURE(probe::expect_failure(ended_well, {}), "r.status");
}

}  // namespace
