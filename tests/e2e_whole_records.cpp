// Standard output and the side files keep whole records whatever ends a run:
// a file size limit (ulimit -f), with `>` and `>>` and `2>&1`, and a kill just
// after a write.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "support/runs.h"

namespace {

namespace fs = std::filesystem;

struct program {
  const char* name;
  const char* path;
  const char* table;
  const char* expected;  // its default output
  // What a default run whose standard output fails says of its side file
  // after the failure, and that file (empty: none).
  const char* side_line;
  const char* side;
};

const std::vector<program>& programs() {
  static const std::vector<program> all = {
      {"quorvel", QUORVEL_PATH, "test.dat", "expected/quorvel.out", "", ""},
      {"tolvane", TOLVANE_PATH, "test_skw.dat", "expected/tolvane.out", "", ""},
      {"marlith", MARLITH_PATH, "test_skw_av_bronze.dat", "expected/marlith.out",
       "marlith: fort.42 (unit 42) holds the 600 records written before the failure\n", "expected/fort.42"},
  };
  return all;
}

e2e::run_result shell(const fs::path& dir, const std::string& line) {
  e2e::child_options o;
  o.time_limit = 60.0;
  return e2e::run_program_with("/bin/bash", dir, {"-c", line}, o);
}

bool ends_whole(const std::string& text) { return text.empty() || text.back() == '\n'; }

TEST(WholeRecords, AFileSizeLimitKeepsTheWholeRecordsOfStandardOutput) {
  // 30 KiB: every default output is larger, every side file smaller.
  for (const program& p : programs()) {
    SCOPED_TRACE(p.name);
    const fs::path dir = e2e::scratch_dir();
    e2e::copy_example(p.table, dir);
    const std::string expected = e2e::example_text(p.expected);
    const std::string limit = "ulimit -f 30; exec " + std::string(p.path);
    const std::string message =
        std::string(p.name) + ": cannot write to standard output: File too large\n" + p.side_line;

    const auto plain = shell(dir, limit + " > out.txt");
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, message);
    const std::string out = e2e::read_file(dir / "out.txt");
    EXPECT_EQ(out.size(), expected.substr(0, 30720).rfind('\n') + 1);
    EXPECT_EQ(out, expected.substr(0, out.size()));

    // Appending keeps what the file held; its own part ends in a whole record.
    e2e::write_file(dir / "out.txt", "earlier\n");
    const auto appended = shell(dir, limit + " >> out.txt");
    EXPECT_EQ(appended.status, 1);
    EXPECT_EQ(appended.err, message);
    const std::string both = e2e::read_file(dir / "out.txt");
    ASSERT_EQ(both.rfind("earlier\n", 0), 0u);
    EXPECT_TRUE(ends_whole(both));
    EXPECT_EQ(both.substr(8), expected.substr(0, both.size() - 8));

    // Standard error in the same file: the message follows the last whole
    // record, as far as the limit lets it.
    const auto shared = shell(dir, limit + " > out.txt 2>&1");
    EXPECT_EQ(shared.status, 1);
    const std::string mixed = e2e::read_file(dir / "out.txt");
    const std::size_t at = mixed.find(std::string(p.name) + ": cannot write");
    ASSERT_NE(at, std::string::npos) << mixed.substr(mixed.size() > 200 ? mixed.size() - 200 : 0);
    EXPECT_EQ(mixed.substr(0, at), expected.substr(0, at));
    EXPECT_TRUE(ends_whole(mixed.substr(0, at)));
  }
}

TEST(WholeRecords, AFailedStandardOutputEndsTheRunAndTheSideFilesSayWhatTheyHold) {
  // Whether the write that fails comes while the rows are computed (quorvel's
  // 276 kB fill its buffer) or at the end (marlith's 76 kB do not): one
  // message, status 1, and the side file whole, with the line that says so.
  // A closed standard output ends the run before it touches a file.
  for (const program& p : programs()) {
    for (const bool full : {true, false}) {
      SCOPED_TRACE(std::string(p.name) + (full ? " > /dev/full" : " >&-"));
      const fs::path dir = e2e::scratch_dir();
      e2e::copy_example(p.table, dir);
      const auto r = e2e::run_program(p.path, dir, full ? "/dev/full" : e2e::closed_stdout);
      EXPECT_EQ(r.status, 1);
      const std::string name = p.name;
      EXPECT_EQ(r.err, full ? name + ": cannot write to standard output: No space left on device\n" + p.side_line
                            : name + ": standard output is closed\n");
      if (full && *p.side != '\0') {
        EXPECT_EQ(e2e::read_file(dir / "fort.42"), e2e::example_text(p.side));
      } else {
        EXPECT_FALSE(fs::exists(dir / "fort.42"));
      }
      EXPECT_FALSE(fs::exists(dir / "fort.21"));
    }
  }
}

TEST(WholeRecords, AFileSizeLimitKeepsTheWholeRecordsOfASideFile) {
  // marlith's fort.42 (28 KiB) meets the limit while standard output goes nowhere.
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test_skw_av_bronze.dat", dir);
  e2e::write_file(dir / "fort.42", "a record of an earlier run\n");
  const auto r = shell(dir, "ulimit -f 20; exec " + std::string(MARLITH_PATH) + " > /dev/null");
  EXPECT_EQ(r.status, 1);
  const std::string side = e2e::read_file(dir / "fort.42");
  const std::string expected = e2e::example_text("expected/fort.42");
  EXPECT_FALSE(side.empty());
  EXPECT_TRUE(ends_whole(side));
  EXPECT_EQ(side, expected.substr(0, side.size()));
  EXPECT_EQ(r.err, "marlith: cannot write fort.42 (unit 42): File too large\nmarlith: fort.42 (unit 42) holds the " +
                       std::to_string(e2e::records(side).size()) + " records written before the failure\n");
}

TEST(WholeRecords, AKillAfterAWriteLeavesWholeRecords) {
  // quorvel with 100000 poles writes 4.6 MB in writes of up to 256 KiB; it is
  // killed as soon as the first of them is in the file.
  const fs::path dir = e2e::scratch_dir();
  e2e::copy_example("test.dat", dir);
  for (const char* sig : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(sig);
    // The file is emptied first: the run of the signal before left it full,
    // and the background run may not have truncated it yet when it is looked at.
    const auto r = shell(dir, std::string(": > out.txt; ") + QUORVEL_PATH +
                                  " --poles=100000 > out.txt & pid=$!; while [ ! -s out.txt ]; do :; done; kill -" +
                                  sig + " $pid; wait $pid; echo $?");
    const std::string out = e2e::read_file(dir / "out.txt");
    EXPECT_FALSE(out.empty());
    EXPECT_TRUE(ends_whole(out)) << out.substr(out.size() > 100 ? out.size() - 100 : 0);
    for (const std::string& record : e2e::records(out)) ASSERT_EQ(record.size(), 45u) << record;
  }
}

TEST(WholeRecords, TwoRunsAtOnceInOneDirectoryEachLeaveAWholeSideFile) {
  // marlith keeping every row (--thin=1) writes a fort.42 of 700 KB in many
  // writes; two runs with different seeds at once leave the whole file of one
  // of them (the one that ends last), never a mixture, and no other file.
  const std::string options = " --thin=1 --tau-count=3";
  std::vector<std::string> alone;
  for (const char* seed : {"1", "2"}) {
    const fs::path dir = e2e::scratch_dir() / seed;
    fs::create_directories(dir);
    e2e::copy_example("test_skw_av_bronze.dat", dir);
    const auto r = shell(dir, std::string(MARLITH_PATH) + options + " --seed=" + seed + " > out.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    alone.push_back(e2e::read_file(dir / "fort.42"));
  }
  ASSERT_NE(alone[0], alone[1]);
  const fs::path dir = e2e::scratch_dir() / "both";
  fs::create_directories(dir);
  e2e::copy_example("test_skw_av_bronze.dat", dir);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::string run = std::string(MARLITH_PATH) + options;
    const auto r =
        shell(dir, run + " --seed=1 > out1.txt & a=$!; " + run + " --seed=2 > out2.txt & b=$!; wait $a && wait $b");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string side = e2e::read_file(dir / "fort.42");
    EXPECT_TRUE(side == alone[0] || side == alone[1]) << "fort.42 is neither run's";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fort.42", "out1.txt", "out2.txt", "test_skw_av_bronze.dat"}));
  }
}

}  // namespace
