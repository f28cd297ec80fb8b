// The commands on the first screen of each program's --help, run as printed
// (the program's name, its options, the table; the redirection left to the
// test) in a directory that holds the tables they name: a two-column CSV
// under a '#' line made of the example's own numbers gives the example's
// rows, and every command ends normally.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/manual.h"
#include "e2e.h"
#include "programs/marlith/marlith_settings.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/tolvane/tolvane_settings.h"
#include "support/program_runs.h"
#include "support/runs.h"

namespace cli = quorvel_suite::cli;
namespace quorvel = quorvel_suite::quorvel;
namespace tolvane = quorvel_suite::tolvane;
namespace marlith = quorvel_suite::marlith;

namespace {

namespace fs = std::filesystem;

// Fields `a` and `b` (from 0) of each non-blank record after the first
// `header` ones, joined by a comma, under the line "# omega,value".
std::string csv_of(const std::string& table, int header, int a, int b) {
  std::string out = "# omega,value\n";
  int seen = 0;
  for (const auto& record : e2e::records(table)) {
    std::istringstream in(record);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    if (fields.empty() || seen++ < header) continue;
    out += fields.at(a) + "," + fields.at(b) + "\n";
  }
  return out;
}

// The arguments of a printed command: the words after the program's name,
// up to a redirection.
std::vector<std::string> arguments_of(const std::string& command, const std::string& program) {
  std::istringstream in(command);
  std::string word;
  in >> word;
  EXPECT_EQ(word, program) << command;
  std::vector<std::string> args;
  while (in >> word && word != ">") args.push_back(word);
  return args;
}

// Standard output without field 1 of each (3Es15.7) row: the label, which is
// column 1 of the table's last row, is the last frequency for a two-column table.
std::string without_labels(const std::string& rows) {
  std::string out;
  for (const auto& record : e2e::records(rows)) out += record.substr(std::min<std::size_t>(15, record.size())) + "\n";
  return out;
}

// What a first-step command must give: checked on its run in `dir`, where a
// reference run on the example's own table may be made.
using verdict = void (*)(const probe::program_run& run, const fs::path& dir);

struct program_case {
  const cli::program_text* text;
  std::string path;
  std::string side_file;
  std::map<std::string, verdict> steps;  // by the command as --help prints it
};

probe::program_run reference(const std::string& program, const fs::path& dir, const std::vector<std::string>& args,
                             const std::string& side_file) {
  return probe::run_keeping(program, dir, args, side_file);
}

const std::vector<program_case>& cases() {
  static const std::vector<program_case> all = {
      {&quorvel::quorvel_command_line().text(),
       QUORVEL_PATH,
       "fort.21",
       {{"quorvel > chi1.txt",
         [](const probe::program_run& run, const fs::path&) {
           probe::expect_same_text(run.r.out, e2e::example_text("expected/quorvel.out"), "standard output");
           EXPECT_EQ(run.r.err, e2e::example_text("expected/quorvel.err"));
         }},
        {"quorvel --header-records=1 --columns=1,2 chi2.csv > chi1.txt",
         [](const probe::program_run& run, const fs::path&) {
           probe::expect_same_text(without_labels(run.r.out), without_labels(e2e::example_text("expected/quorvel.out")),
                                   "the poles and values");
         }},
        {"quorvel --exact --header-records=1 --columns=1,2 chi2.csv > chi1.txt",
         [](const probe::program_run& run, const fs::path& dir) {
           const auto own = reference(QUORVEL_PATH, dir, {"--exact", "test.dat"}, "");
           probe::expect_same_text(without_labels(run.r.out), without_labels(own.r.out), "the poles and values");
           EXPECT_EQ(run.r.err, "");
         }}}},
      {&tolvane::tolvane_command_line().text(),
       TOLVANE_PATH,
       "",
       {{"tolvane > transform.txt",
         [](const probe::program_run& run, const fs::path&) {
           probe::expect_same_text(run.r.out, e2e::example_text("expected/tolvane.out"), "standard output");
           EXPECT_EQ(run.r.err, "");
         }},
        {"tolvane --skip-comments --all-rows --window=-40,40 spectrum.csv > F.txt",
         [](const probe::program_run& run, const fs::path& dir) {
           const auto own = reference(TOLVANE_PATH, dir, {"--all-rows", "--window=-40,40", "test_skw.dat"}, "");
           probe::expect_same_text(run.r.out, own.r.out, "standard output");
           EXPECT_EQ(run.r.err, own.r.err);
         }},
        {"tolvane --all-rows --window=-40,40 --temperature spectrum.dat",
         [](const probe::program_run& run, const fs::path&) {
           EXPECT_NE(run.r.out.find("\n beta 2"), std::string::npos) << run.r.out;
           EXPECT_EQ(run.r.err, "");
         }}}},
      {&marlith::marlith_command_line().text(),
       MARLITH_PATH,
       "fort.42",
       {{"marlith > transform.txt",
         [](const probe::program_run& run, const fs::path&) {
           probe::expect_same_text(run.r.out, e2e::example_text("expected/marlith.out"), "standard output");
           ASSERT_TRUE(run.side.has_value());
           probe::expect_same_text(*run.side, e2e::example_text("expected/fort.42"), "fort.42");
           EXPECT_EQ(run.r.err, "");
         }},
        {"marlith --skip-comments --window=-40,40 spectrum.csv > transform.txt",
         [](const probe::program_run& run, const fs::path& dir) {
           const auto own = reference(MARLITH_PATH, dir, {"--window=-40,40", "test_skw_av_bronze.dat"}, "fort.42");
           probe::expect_same_text(run.r.out, own.r.out, "standard output");
           ASSERT_TRUE(run.side && own.side);
           probe::expect_same_text(*run.side, *own.side, "fort.42");
           EXPECT_EQ(run.r.err, own.r.err);
         }},
        {"marlith --ensemble=100 spectrum.dat > mean_sd.txt",
         [](const probe::program_run& run, const fs::path&) {
           EXPECT_EQ(e2e::records(run.r.out).size(), 1001u) << "the statistics record and 1000 rows";
           EXPECT_EQ(run.r.err, "");
         }}}},
  };
  return all;
}

// A directory with the example tables and the ones the commands name, made
// of the example of the program: chi2.csv (ω and χ'' of test.dat),
// spectrum.csv and spectrum.dat (its table of ω and S).
fs::path directory_for(const std::string& program) {
  const fs::path dir = e2e::scratch_dir();
  for (const char* table : {"test.dat", "test_skw.dat", "test_skw_av_bronze.dat"}) e2e::copy_example(table, dir);
  e2e::write_file(dir / "chi2.csv", csv_of(e2e::example_text("test.dat"), 13, 1, 4));
  const std::string spectrum = program == "marlith" ? "test_skw_av_bronze.dat" : "test_skw.dat";
  e2e::write_file(dir / "spectrum.csv", csv_of(e2e::example_text(spectrum), 0, 0, 1));
  e2e::write_file(dir / "spectrum.dat", e2e::example_text(spectrum));
  return dir;
}

TEST(FirstSteps, EveryCommandOnTheFirstScreenRunsAsPrinted) {
  for (const auto& program : cases()) {
    SCOPED_TRACE(program.text->name);
    ASSERT_GE(program.text->first_steps.size(), 2u);
    ASSERT_LE(program.text->first_steps.size(), 3u);
    for (const auto& step : program.text->first_steps) {
      SCOPED_TRACE(step.tag);
      const auto verdict = program.steps.find(step.tag);
      ASSERT_NE(verdict, program.steps.end()) << "a first step that this test does not run";
      const fs::path dir = directory_for(program.text->name);
      const auto run =
          probe::run_keeping(program.path, dir, arguments_of(step.tag, program.text->name), program.side_file);
      EXPECT_EQ(run.r.status, 0) << run.r.err;
      verdict->second(run, dir);
    }
  }
}

}  // namespace
