// quorvel's words in both forms: the module's texts never speak of the
// program's options or symbols (ω, χ'', --exact, fort.21 as a file it holds),
// and the program's never of the module's keywords; both give the numbers
// through the form's writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "words/quorvel_words.h"

namespace dispersion = quorvel_suite::dispersion;
namespace words = quorvel_suite::words;

namespace {

std::string marked(double) { return "<n>"; }

// Every text of a form, for the same findings.
std::vector<std::string> texts(const words::form& f) {
  dispersion::accuracy_tally one{2, 1, -6.0, -6.0}, many{5, 3, -6.0, 2.0};
  dispersion::pole_coverage narrow, beyond;
  narrow.kind = dispersion::pole_coverage::narrow_grid;
  beyond.kind = dispersion::pole_coverage::mostly_beyond;
  beyond.beyond = 4000;
  return {words::accuracy_records(f, one),
          words::accuracy_records(f, many),
          words::poles_off(f, 3, 6000, 1.0, 0.5, 0.25, 0.5),
          words::poles_unchecked(f, "no memory", 17),
          words::non_finite_effect(f, words::mode::quadrature),
          words::non_finite_effect(f, words::mode::exact),
          words::starts_above_zero(f, "", 0.5),
          words::pole_coverage(f, narrow, 6000, -8.0, 8.0, 100.0, "the table"),
          words::pole_coverage(f, beyond, 6000, -8.0, 8.0, 1.0, "the table"),
          words::poles_on_jumps(f, 1, false),
          words::poles_on_jumps(f, 2, false),
          words::anchor_halving(f, 1, 0.5, 3),
          words::decrease_effect(f)};
}

TEST(Words, EachFormSpeaksItsOwnTongue) {
  const words::form program{true, marked}, module{false, marked};
  for (const std::string& t : texts(module)) {
    SCOPED_TRACE(t);
    for (const char* program_only : {"ω", "χ", "--", "−", "fort.21 holds", "record "})
      EXPECT_EQ(t.find(program_only), std::string::npos) << program_only;
  }
  for (const std::string& t : texts(program)) {
    SCOPED_TRACE(t);
    for (const char* module_only : {"omega", "chi''", "method=", "accuracy_poles", "on_jump", "[-W"})
      EXPECT_EQ(t.find(module_only), std::string::npos) << module_only;
  }
}

TEST(Words, NumbersComeFromTheFormsWriter) {
  // The program and the module write numbers differently (a NaN, Python's
  // repr): no text may format one itself.
  const words::form program{true, marked};
  EXPECT_EQ(words::accuracy_records(program, {5, 3, -6.0, 2.0}).find("-6"), std::string::npos);
  EXPECT_NE(words::accuracy_records(program, {5, 3, -6.0, 2.0}).find("from w = <n> to w = <n>"), std::string::npos);
  dispersion::pole_coverage narrow;
  narrow.kind = dispersion::pole_coverage::narrow_grid;
  EXPECT_NE(words::pole_coverage(program, narrow, 10, -8.0, 8.0, 100.0, "t.dat").find("[−W, W] = [<n>, <n>]"),
            std::string::npos);
  EXPECT_NE(words::starts_above_zero(program, "t.dat, record 14: ", 0.5).find("ω = <n>, above 0"), std::string::npos);
}

}  // namespace
