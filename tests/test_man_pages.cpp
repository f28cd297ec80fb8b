// The manual pages that the build writes: present, current (the same text as
// the tables behind --help give now), mentioning every option, and clean for
// groff when it is installed.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cli/manual.h"
#include "e2e.h"
#include "programs/marlith/marlith_settings.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/tolvane/tolvane_settings.h"

namespace cli = quorvel_suite::cli;
namespace quorvel = quorvel_suite::quorvel;
namespace tolvane = quorvel_suite::tolvane;
namespace marlith = quorvel_suite::marlith;

namespace {

namespace fs = std::filesystem;

const cli::program_text* const programs[] = {&quorvel::quorvel_command_line().text(),
                                             &tolvane::tolvane_command_line().text(),
                                             &marlith::marlith_command_line().text()};

// Standard output and standard error of a shell command.
std::string output_of(const std::string& command) {
  std::string out;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return "(popen failed)";
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(ManPages, TheBuildWroteOneCurrentPagePerProgram) {
  for (const auto* text : programs) {
    const fs::path page = fs::path(MAN_DIR) / (text->name + ".1");
    ASSERT_TRUE(fs::exists(page)) << page;
    const std::string written = e2e::read_file(page);
    EXPECT_EQ(written, cli::man_page(*text)) << page;
    // The first steps of --help stand between the synopsis and the description.
    const std::size_t synopsis = written.find("\n.SH SYNOPSIS\n");
    const std::size_t first_steps = written.find("\n.SH \"GETTING STARTED\"\n");
    const std::size_t description = written.find("\n.SH DESCRIPTION\n");
    EXPECT_LT(synopsis, first_steps);
    EXPECT_LT(first_steps, description);
    ASSERT_NE(description, std::string::npos);
    for (const auto& step : text->first_steps) {
      std::string escaped;  // the command as typed, its hyphens made literal
      for (const char c : step.tag) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      const std::size_t at = written.find("\\fB" + escaped + "\\fR\n", first_steps);
      EXPECT_LT(at, description) << step.tag;
    }
    std::vector<cli::option_doc> all = text->options;
    all.insert(all.end(), cli::common_options().begin(), cli::common_options().end());
    for (const auto& o : all) {
      std::string escaped = "\\-\\-";
      for (const char c : o.name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(written.find(escaped), std::string::npos) << text->name << ": --" << o.name;
    }
  }
}

TEST(ManPages, GroffFormatsThemWithoutWarnings) {
  if (output_of("command -v groff").empty()) GTEST_SKIP() << "groff is not installed";
  for (const auto* text : programs) {
    const fs::path page = fs::path(MAN_DIR) / (text->name + ".1");
    EXPECT_EQ(output_of("groff -man -Tutf8 -ww -z '" + page.string() + "'"), "") << page;
    // Rendered, the options read as typed: plain hyphens.
    const std::string shown = output_of("groff -man -Tascii -P-cbou '" + page.string() + "'");
    for (const auto& o : text->options) EXPECT_NE(shown.find("--" + o.name), std::string::npos) << o.name;
    for (const char* section : {"EXIT STATUS", "ENVIRONMENT", "SEE ALSO"})
      EXPECT_NE(shown.find(section), std::string::npos) << section;
    EXPECT_NE(shown.find("OMP_NUM_THREADS"), std::string::npos);
  }
}

}  // namespace
