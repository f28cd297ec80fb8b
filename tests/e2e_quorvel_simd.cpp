// quorvel with its integrand two abscissae at a time (QUORVEL_SIMD=sse2) and
// four at a time (the default where the processor has AVX2): the example and
// the committed fixtures give their expected bytes both ways at every thread
// count, and random tables (steps, equal frequencies, a stop, NaN) the same
// bytes both ways (1500 poles each, to keep the sanitizer builds quick).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/dispersion/principal.h>

#include "e2e.h"
#include "support/printed.h"
#include "support/program_runs.h"
#include "support/runs.h"

namespace dispersion = quorvel_suite::dispersion;

namespace {

namespace fs = std::filesystem;

const char* const widths[] = {"QUORVEL_SIMD=sse2", "QUORVEL_SIMD=avx2"};

void note_missing_width() {
  if (!dispersion::wide_integrand_available())
    std::printf("note: this processor has no AVX2; both runs take two abscissae at a time\n");
}

probe::program_run run_everywhere(const fs::path& dir, const char* width, const std::vector<std::string>& args = {}) {
  e2e::child_options options;
  options.time_limit = 60.0;
  options.env = {width};
  return probe::run_on_every_thread_count(QUORVEL_PATH, dir, "fort.21", args, options);
}

void expect_same_side(const std::optional<std::string>& side, const std::optional<std::string>& expected) {
  EXPECT_EQ(side.has_value(), expected.has_value()) << "fort.21 " << (side ? "written" : "not written");
  if (side && expected) probe::expect_same_text(*side, *expected, "fort.21");
}

// Each width a test of its own, so that the two run side by side.
class QuorvelWidth : public testing::TestWithParam<const char*> {};

TEST_P(QuorvelWidth, ExampleAndFixturesGiveTheirExpectedBytes) {
  note_missing_width();
  const fs::path fixtures = fs::path(FIXTURES_DIR) / "quorvel";
  const char* const width = GetParam();
  SCOPED_TRACE(width);
  {
    SCOPED_TRACE("example");
    const fs::path dir = e2e::scratch_dir() / width / "example";
    fs::create_directories(dir);
    e2e::copy_example("test.dat", dir);
    const auto run = run_everywhere(dir, width);
    EXPECT_EQ(run.r.status, 0);
    EXPECT_EQ(run.r.err, e2e::example_text("expected/quorvel.err"));
    probe::expect_same_text(run.r.out, e2e::example_text("expected/quorvel.out"), "standard output");
    EXPECT_FALSE(run.side);
  }
  for (const std::string& name : e2e::records(e2e::read_file(fixtures / "cases"))) {
    SCOPED_TRACE(name);
    const fs::path base = fixtures / name;
    const fs::path dir = e2e::scratch_dir() / width / name;
    fs::create_directories(dir);
    e2e::write_file(dir / "test.dat", e2e::read_file(base.string() + ".dat"));
    const auto run = run_everywhere(dir, width);
    EXPECT_EQ(run.r.status, std::stoi(e2e::read_file(base.string() + ".status")));
    EXPECT_EQ(run.r.err, e2e::read_file(base.string() + ".err"));
    probe::expect_same_text(run.r.out, e2e::read_file(base.string() + ".out"), "standard output");
    const fs::path side = base.string() + ".fort21";
    expect_same_side(run.side, fs::exists(side) ? std::optional<std::string>(e2e::read_file(side)) : std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(EachWidth, QuorvelWidth, testing::ValuesIn(widths),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(std::string("QUORVEL_SIMD=").size());
                         });

// A table of `rows` rows after 13 header records: frequencies from 0 with
// random steps (some of them 0: equal frequencies), values with jumps; `stop`
// starts at 0.3 with the first frequency twice (a polint stop below it), `nan`
// puts a NaN value in the middle.
std::string random_table(std::uint64_t seed, int rows, bool stop, bool nan) {
  std::uint64_t state = seed;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  std::string text;
  for (int i = 0; i < 13; ++i) text += "# header\n";
  double w = stop ? 0.3 : 0.0;
  double v = 0.0;
  for (int i = 0; i < rows; ++i) {
    const double step = next();
    if (i > 0 && !(stop && i == 1)) w += step < 0.05 ? 0.0 : (step < 0.95 ? step * 0.02 : step * 0.5);
    const double jump = next();
    v = jump < 0.05 ? v + (jump - 0.025) * 100.0 : v + (jump - 0.5) * 0.1;
    const bool hole = nan && i == rows / 2;
    text += std::to_string(i + 1) + " " + probe::shortest_text(w) + " 0 0 " +
            (hole ? std::string("NaN") : probe::shortest_text(v)) + "\n";
  }
  return text;
}

TEST(QuorvelWidths, RandomTablesGiveTheSameBytesBothWays) {
  note_missing_width();
  struct table_case {
    std::uint64_t seed;
    int rows;
    bool stop, nan;
  };
  const table_case cases[] = {{1, 500, false, false}, {2, 37, false, false}, {3, 2000, false, false},
                              {4, 300, true, false},  {5, 300, false, true}, {6, 5, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "table " << c.seed);
    const std::string text = random_table(c.seed, c.rows, c.stop, c.nan);
    std::optional<probe::program_run> narrow;
    for (const char* width : widths) {
      SCOPED_TRACE(width);
      const fs::path dir = e2e::scratch_dir() / std::to_string(c.seed) / width;
      fs::create_directories(dir);
      e2e::write_file(dir / "test.dat", text);
      const auto run = run_everywhere(dir, width, {"--poles=1500"});
      if (!narrow) {
        // The fixture reaches the stop and the NaN.
        if (c.stop) {
          EXPECT_NE(run.r.err.find("failure in polint"), std::string::npos) << run.r.err;
        }
        if (c.nan) {
          EXPECT_NE(run.r.err.find("is NaN"), std::string::npos) << run.r.err;
        }
        narrow = run;
        continue;
      }
      EXPECT_EQ(run.r.status, narrow->r.status);
      EXPECT_EQ(run.r.err, narrow->r.err);
      probe::expect_same_text(run.r.out, narrow->r.out, "standard output");
      expect_same_side(run.side, narrow->side);
    }
  }
}

}  // namespace
