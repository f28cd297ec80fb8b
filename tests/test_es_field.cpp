// ES fields: every character of the programs' result rows. The expected texts
// come from the exact decimal expansion of each binary64 value, rounded by hand
// to nearest with ties to even.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/core/es_field.h>

namespace core = quorvel_suite::core;

namespace {

std::string es(double x, int w, int d, int e) {
  std::string out = "<";  // appending must leave what is already there alone
  core::append_es(out, x, w, d, e);
  EXPECT_EQ(out.substr(0, 1), "<");
  return out.substr(1);
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct row {
  const char* what;
  double x;
  const char* es15_7;     // "(3Es15.7)"
  const char* es19_10e3;  // "(4Es19.10E3)"
};

TEST(EsField, BothFormatsOfTheProgramRows) {
  const std::vector<row> rows = {
      // The reference fields.
      {"one", 1.0, "  1.0000000E+00", "  1.0000000000E+000"},
      {"negative zero keeps its sign", -0.0, " -0.0000000E+00", " -0.0000000000E+000"},
      {"binary32 -0.29 widened", -0.2900000121444464, " -2.9000001E-01", " -2.9000001214E-001"},
      {"three-digit exponent without the letter", 1.0E-120, "  1.0000000-120", "  1.0000000000E-120"},
      {"smallest subnormal", 4.9406564584124654E-324, "  4.9406565-324", "  4.9406564584E-324"},
      {"exact tie to the even digit 8", 123456785.0, "  1.2345678E+08", "  1.2345678500E+008"},
      {"rounding reaches ten", 9.99999996, "  1.0000000E+01", "  9.9999999600E+000"},
      {"infinity", inf, "       Infinity", "           Infinity"},
      {"negative infinity", -inf, "      -Infinity", "          -Infinity"},
      {"NaN", nan, "            NaN", "                NaN"},
      {"negative NaN prints no sign", -nan, "            NaN", "                NaN"},
      // Exact ties at 8 and 11 significant digits.
      {"exact tie, odd digit 9 carries", 123456795.0, "  1.2345680E+08", "  1.2345679500E+008"},
      {"exact tie, odd digit 7 rounds up", 123456775.0, "  1.2345678E+08", "  1.2345677500E+008"},
      {"exact tie at 11 digits, odd 1 rounds up", 12345678901.5, "  1.2345679E+10", "  1.2345678902E+010"},
      {"exact tie at 11 digits, even 2 stays", 12345678902.5, "  1.2345679E+10", "  1.2345678902E+010"},
      // Decimal ties that are not ties in binary: the exact value decides.
      {"1.00000005 is below the tie", 1.00000005, "  1.0000000E+00", "  1.0000000500E+000"},
      {"9.99999995 is below the tie", 9.99999995, "  9.9999999E+00", "  9.9999999500E+000"},
      {"9.999999949999", 9.999999949999, "  9.9999999E+00", "  9.9999999500E+000"},
      {"9.9999999995 is below the tie", 9.9999999995, "  1.0000000E+01", "  9.9999999995E+000"},
      {"9.99999999995 is above the tie", 9.99999999995, "  1.0000000E+01", "  1.0000000000E+001"},
      // Near powers of ten and across the change of exponent shape.
      {"0.1", 0.1, "  1.0000000E-01", "  1.0000000000E-001"},
      {"0.3 is below 0.3", 0.3, "  3.0000000E-01", "  3.0000000000E-001"},
      {"1e23 is below 1e23", 1e23, "  1.0000000E+23", "  1.0000000000E+023"},
      {"1e100", 1e100, "  1.0000000+100", "  1.0000000000E+100"},
      {"rounds up into exponent 100", 9.99999996e99, "  1.0000000+100", "  9.9999999600E+099"},
      {"both round up into exponent 100", 9.9999999996e99, "  1.0000000+100", "  9.9999999996E+099"},
      {"1e-100", 1e-100, "  1.0000000-100", "  1.0000000000E-100"},
      {"rounds up out of exponent -100", 9.99999996e-100, "  1.0000000E-99", "  9.9999999600E-100"},
      {"largest finite", 1.7976931348623157e308, "  1.7976931+308", "  1.7976931349E+308"},
      {"longest texts", -1.7976931348623157e308, " -1.7976931+308", " -1.7976931349E+308"},
      {"smallest normal", 2.2250738585072014e-308, "  2.2250739-308", "  2.2250738585E-308"},
      {"negative, exponent below -99", -1.2345678901e-123, " -1.2345679-123", " -1.2345678901E-123"},
      {"minus three", -3.0, " -3.0000000E+00", " -3.0000000000E+000"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(es(r.x, 15, 7, 0), r.es15_7) << r.what;
    EXPECT_EQ(es(r.x, 19, 10, 3), r.es19_10e3) << r.what;
  }
}

TEST(EsField, OtherWidthsDigitsAndExponents) {
  struct other {
    double x;
    int w, d, e;
    const char* field;
  };
  const std::vector<other> fields = {
      {1.5, 8, 0, 0, "  2.E+00"},  // no digits after the point: ties to even
      {2.5, 8, 0, 0, "  2.E+00"},
      {9.5, 8, 0, 0, "  1.E+01"},
      {0.125, 8, 1, 0, " 1.2E-01"},
      {0.375, 8, 1, 0, " 3.8E-01"},
      {1e99, 19, 10, 2, "   1.0000000000E+99"},
      {1e100, 19, 10, 2, "*******************"},  // exponent wider than e digits
      {1e-5, 19, 10, 1, "    1.0000000000E-5"},
      {1e10, 19, 10, 1, "*******************"},
      {1.0, 13, 7, 0, "1.0000000E+00"},  // exactly the width
      {1.0, 12, 7, 0, "************"},   // one too long
      {-1.0, 14, 7, 0, "-1.0000000E+00"},
      {-1.0, 13, 7, 0, "*************"},
      {inf, 8, 2, 0, "Infinity"},
      {inf, 7, 2, 0, "*******"},
      {-inf, 8, 2, 0, "********"},
      {nan, 2, 2, 0, "**"},
      {4.9406564584124654E-324, 26, 20, 0, "4.94065645841246544177-324"},
      {1.0, 30, 22, 4, "1.0000000000000000000000E+0000"},
  };
  for (const auto& f : fields)
    EXPECT_EQ(es(f.x, f.w, f.d, f.e), f.field) << f.x << " w=" << f.w << " d=" << f.d << " e=" << f.e;
}

TEST(EsField, ManyDigitsAfterThePoint) {
  // More digits than any small buffer holds: the exact expansion of 0.1.
  const std::string f = es(0.1, 160, 150, 0);
  ASSERT_EQ(f.size(), 160u);
  EXPECT_EQ(f.substr(0, 4), "    ");
  EXPECT_EQ(f.substr(4, 24), "1.0000000000000000555111");
  EXPECT_EQ(f.substr(156), "E-01");
}

}  // namespace
