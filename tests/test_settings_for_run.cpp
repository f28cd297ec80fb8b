// The end of a command line: a run is returned without the program's
// description being built; a usage error and --help build it and end the run.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/manual.h"
#include "programs/tolvane/tolvane_settings.h"
#include "recordio/units.h"

namespace {

int texts_built = 0;

const cli::program_text& counted_text() {
  ++texts_built;
  return exptransform::tolvane_command_line().text();
}

exptransform::tolvane_settings settings_of(std::vector<std::string_view> args) {
  return cli::settings_for_run(exptransform::tolvane_command_line().parse(args), &counted_text);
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
    EXPECT_EQ(failure.line().rfind("tolvane: ", 0), 0u) << failure.line();
    EXPECT_NE(failure.line().find("(try 'tolvane --help')"), std::string::npos) << failure.line();
  }
  EXPECT_EQ(texts_built, 1);
}

}  // namespace
