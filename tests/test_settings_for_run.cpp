// The end of a command line: a run is returned without the program's
// description being built; a usage error and --help build it and end the run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/manual.h"
#include "programs/tolvane/tolvane_settings.h"
#include "recordio/units.h"

namespace recordio = quorvel_suite::recordio;
namespace cli = quorvel_suite::cli;
namespace tolvane = quorvel_suite::tolvane;

namespace {

// Both tests show that a description is built only on demand by counting calls: a wrapper counts
// how often settings_for_run asks for the tolvane text, and the toy program's own maker counts how
// often command_line runs it. The counters live at namespace scope because a function passed by
// plain pointer, such as counted_text, can capture nothing. They keep their values between tests,
// so each test sets its counter to zero before it parses.
int texts_built = 0;

const cli::program_text& counted_text() {
  ++texts_built;
  return tolvane::tolvane_command_line().text();
}

tolvane::tolvane_settings settings_of(std::vector<std::string_view> args) {
  return cli::settings_for_run(tolvane::tolvane_command_line().parse(args), &counted_text);
}

TEST(SettingsForRun, BuildsTheDescriptionOnlyForACommandLineThatAsksForNoRun) {
  texts_built = 0;
  EXPECT_EQ(settings_of({"--tau-count=3"}).transform.ntau, 3);
  EXPECT_EQ(texts_built, 0);

  try {
    settings_of({"--tau-count=x"});
    ADD_FAILURE() << "a usage error returned settings";
  } catch (const recordio::run_failure& failure) {
    EXPECT_EQ(failure.status(), 2);
    // With start position 0, rfind can match only at the very beginning, so this is a starts-with
    // check.
    EXPECT_EQ(failure.line().rfind("tolvane: ", 0), 0u) << failure.line();
    EXPECT_NE(failure.line().find("(try 'tolvane --help')"), std::string::npos) << failure.line();
  }
  EXPECT_EQ(texts_built, 1);
}

// A command line of a program of two options, one a flag, one of a part.
struct toy_part {
  std::int32_t count = 3;
};
struct toy_settings {
  cli::common_settings common{"toy.dat"};
  bool loud = false;
  toy_part part;
};

int toy_texts_built = 0;

// Sets only the summary: the test below finds the name and both options in the finished text, so
// command_line supplies them from its own name and rows.
cli::program_text toy_text() {
  ++toy_texts_built;
  cli::program_text t;
  t.summary = "a toy";
  return t;
}

const cli::command_line<toy_settings>& toy_line() {
  static const cli::command_line<toy_settings> line = [] {
    std::vector<cli::option_row<toy_settings>> rows = {
        cli::flag<toy_settings>("loud", "Be loud.", [](toy_settings& s) { s.loud = true; })};
    const std::vector<cli::option_row<toy_part>> part = {
        {{"count", "N", "How many.", "3"},
         [](toy_part& p, std::string_view v) { return cli::read_count(v, 1, p.count); }}};
    // The count row is written for toy_part alone; the member pointer applies it to the part
    // inside toy_settings. Appending puts it after loud, the order the test expects.
    cli::append_rows(rows, part, &toy_settings::part);
    return cli::command_line<toy_settings>("toy", std::move(rows), nullptr, toy_text);
  }();
  return line;
}

TEST(CommandLine, OneTableOfTheProgramsOptionsAndTheCommonOnes) {
  const auto& line = toy_line();
  std::vector<std::string> names;
  for (const auto& row : line.rows()) names.push_back(row.doc.name);
  std::vector<std::string> expected = {"loud", "count"};
  for (const auto& doc : cli::common_options()) expected.push_back(doc.name);
  EXPECT_EQ(names, expected);

  toy_texts_built = 0;
  const std::vector<std::string_view> args = {"--loud", "--count", "7", "--quiet", "--progress=never", "in.dat"};
  const auto parsed = line.parse(args);
  ASSERT_TRUE(std::holds_alternative<toy_settings>(parsed));
  const auto& s = std::get<toy_settings>(parsed);
  EXPECT_TRUE(s.loud);
  EXPECT_EQ(s.part.count, 7);
  EXPECT_TRUE(s.common.quiet);
  EXPECT_EQ(s.common.progress, recordio::progress_mode::never);
  EXPECT_EQ(s.common.input, "in.dat");
  EXPECT_EQ(toy_texts_built, 0) << "a run builds no description";

  // The description: its name and only the program's own options (--help adds the common ones).
  const cli::program_text& text = line.text();
  EXPECT_EQ(&line.text(), &text);
  // The maker ran once for two calls of text(). toy_line hands out one object for the whole
  // process, so this count needs that nothing read its text before the reset.
  EXPECT_EQ(toy_texts_built, 1);
  EXPECT_EQ(text.name, "toy");
  ASSERT_EQ(text.options.size(), 2u);
  EXPECT_EQ(text.options[1].name, "count");

  const std::vector<std::string_view> flag_value = {"--loud=yes"};
  // A refusal comes back as one alternative of the result; parse does not throw it.
  const auto refused = line.parse(flag_value);
  ASSERT_TRUE(std::holds_alternative<cli::usage_error>(refused));
  EXPECT_EQ(std::get<cli::usage_error>(refused).message, "--loud: takes no value (given 'yes')");
}

}  // namespace
