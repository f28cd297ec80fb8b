// quorvel's one run (dispersion/kk_run.h) through sinks: a sink that records
// every call shows the order a pole's lines must be written in, the same on
// every thread count and with or without a crew; the self-check, kept a few
// poles at a time, finds what a comparison of all the values at once finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/kk_run.h>
#include <quorvel-suite/dispersion/kramers_kronig.h>
#include <quorvel-suite/parallel/workers.h>

#include "e2e.h"

namespace parallel = quorvel_suite::parallel;
namespace dispersion = quorvel_suite::dispersion;

namespace {

namespace fs = std::filesystem;

struct table {
  std::vector<double> ws, impir;
};

// Columns 2 and 5 of the data rows of a quorvel table (13 header records).
table read_table(const std::string& text) {
  table t;
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 13 && std::getline(in, line); ++i) {
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    double x = 0.0;
    while (fields >> x) row.push_back(x);
    if (row.size() < 5) continue;
    t.ws.push_back(row[1]);
    t.impir.push_back(row[4]);
  }
  return t;
}

// Every call of the run, one line each, in order.
class recording_sink : public dispersion::kk_sink {
 public:
  std::vector<std::string> calls;
  std::vector<double> values;
  std::vector<double> exact_checked;
  std::vector<double> accuracy_w, value_w;  // the pole each record and value names
  std::int64_t throw_at = 0;                // a pole whose value "fails to be written"

  void end_point(std::int64_t i, const double&, const double&, const double&) override { add("end_point", i); }
  void accuracy(std::int64_t i, const double&, const double&, const double& w) override {
    add("accuracy", i);
    accuracy_w.push_back(w);
  }
  void value(std::int64_t i, const double& w, const double& v, const double&) override {
    if (i == throw_at) throw std::runtime_error("write failed");
    add("value", i);
    value_w.push_back(w);
    values.push_back(v);
  }
  void exact(std::int64_t i, const double&, const dispersion::exact_value&, const double& checked) override {
    add("exact", i);
    exact_checked.push_back(checked);
  }
  void stopped(std::int64_t i, const double&) override { add("stopped", i); }

 private:
  void add(const char* what, std::int64_t i) { calls.push_back(std::string(what) + " " + std::to_string(i)); }
};

dispersion::run_poles listed(const std::vector<double>& w) {
  dispersion::run_poles p;
  p.listed = w;
  return p;
}

// The run on `threads` threads: a crew's, or started for its loops.
dispersion::quadrature_findings run_on(int threads, bool with_crew, const dispersion::quadrature_run& run,
                                       const std::vector<double>& poles, recording_sink& sink) {
  parallel::workers crew(threads - 1);
  return dispersion::run_quadrature(
      run, listed(poles), with_crew ? dispersion::run_threads{&crew} : dispersion::run_threads{nullptr, threads}, sink);
}

TEST(KkRun, APolesLinesComeBeforeItsValueAndTheStopIsLast) {
  // Rows 1 and 2 share a frequency above 0: a pole whose nodes reach below it
  // stops the run. The last frequency is a pole (the end-point line), -6
  // gives an accuracy record (the fixture's fort.21), -4.7146... stops.
  const table t = read_table(e2e::read_file(fs::path(FIXTURES_DIR) / "quorvel" / "records_then_stop.dat"));
  const dispersion::spectrum s(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size()));
  const std::vector<double> poles = {-t.ws.back(), -6.0, -5.0, -4.714666666666666, 1.0, 2.0};
  dispersion::quadrature_run run;
  run.table = &s;
  std::vector<std::string> first;
  for (const int threads : {1, 3}) {
    for (const bool with_crew : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + (with_crew ? " threads of a crew" : " threads"));
      recording_sink sink;
      const dispersion::quadrature_findings f = run_on(threads, with_crew, run, poles, sink);
      EXPECT_EQ(f.stop.kind, dispersion::run_stop::polint_stop);
      EXPECT_EQ(f.stop.pole, 4);
      EXPECT_EQ(f.stop.w, poles[3]);
      ASSERT_FALSE(sink.calls.empty());
      EXPECT_EQ(sink.calls.front(), "end_point 1");
      EXPECT_EQ(sink.calls[1], "value 1");
      EXPECT_EQ(sink.calls.back(), "stopped 4");
      EXPECT_EQ(sink.values.size(), 3u);
      EXPECT_EQ(sink.values[0], -0.0);
      EXPECT_TRUE(std::signbit(sink.values[0]));
      std::int64_t records = 0;
      for (const std::string& c : sink.calls) {
        if (c.rfind("accuracy", 0) == 0) {
          EXPECT_EQ(c, "accuracy 2");
          ++records;
        }
      }
      EXPECT_EQ(f.tally.records, records);
      EXPECT_EQ(sink.accuracy_w, std::vector<double>(static_cast<std::size_t>(records), -6.0));
      EXPECT_EQ(sink.value_w, std::vector<double>(poles.begin(), poles.begin() + 3));
      EXPECT_EQ(f.tally.poles, 1);
      EXPECT_EQ(f.tally.lowest, -6.0);
      EXPECT_EQ(f.tally.highest, -6.0);
      if (first.empty()) first = sink.calls;
      EXPECT_EQ(sink.calls, first);
    }
  }
  EXPECT_GE(first.size(), 6u);
}

TEST(KkRun, AFailingSinkEndsTheRunWithItsFailure) {
  const table t = read_table(e2e::example_text("test.dat"));
  const dispersion::spectrum s(t.ws.data(), t.impir.data(), static_cast<std::int32_t>(t.ws.size()));
  const std::vector<double> poles = dispersion::pole_grid(200);
  dispersion::quadrature_run run;
  run.table = &s;
  for (const int threads : {1, 4}) {
    parallel::workers crew(threads - 1);
    recording_sink sink;
    sink.throw_at = 37;
    EXPECT_THROW(dispersion::run_quadrature(run, listed(poles), {&crew}, sink), std::runtime_error);
    ASSERT_EQ(sink.values.size(), 36u);
    EXPECT_EQ(sink.calls.back(), "value 36");
  }
}

TEST(KkRun, TheSelfCheckFindsWhatAComparisonOfAllTheValuesFinds) {
  // The example's default run: some poles off the exact value. The run keeps
  // only those off so far; the finding must be that of check_poles over every
  // pole, whether the exact values are computed beside the poles (a crew) or
  // before them.
  const table t = read_table(e2e::example_text("test.dat"));
  const auto anz = static_cast<std::int32_t>(t.ws.size());
  const dispersion::spectrum s(t.ws.data(), t.impir.data(), anz);
  const dispersion::exact_table exact = dispersion::prepare_exact(t.ws.data(), t.impir.data(), anz);
  const std::vector<double> poles = dispersion::pole_grid();
  dispersion::quadrature_run run;
  run.table = &s;
  run.check = dispersion::run_check::self;
  run.exact = &exact;

  std::vector<double> xs;
  for (const dispersion::exact_value& x : dispersion::exact_poles(exact, poles)) xs.push_back(x.value);
  for (const int threads : {1, 3, 8}) {
    for (const bool with_crew : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + (with_crew ? " threads of a crew" : " threads"));
      recording_sink sink;
      const dispersion::quadrature_findings f = run_on(threads, with_crew, run, poles, sink);
      ASSERT_EQ(sink.values.size(), poles.size());
      // Every value of the chunk (here the only one), then its exact values.
      EXPECT_EQ(sink.calls[poles.size() - 1], "value " + std::to_string(poles.size()));
      EXPECT_EQ(sink.calls[poles.size()], "exact 1");
      EXPECT_EQ(sink.exact_checked, xs);

      const dispersion::check_report all = dispersion::check_poles(poles, sink.values, xs);
      ASSERT_TRUE(f.check.made);
      EXPECT_EQ(f.check.unchecked_from, 0);
      EXPECT_EQ(f.check.overflows, 0);
      EXPECT_EQ(f.check.poles, static_cast<std::int64_t>(all.poles));
      EXPECT_EQ(f.check.scale, all.scale);
      ASSERT_FALSE(all.worst.empty());
      ASSERT_EQ(f.check.off_w.size(), all.worst.size());
      EXPECT_EQ(f.check.off_pole[f.check.worst()], static_cast<std::int64_t>(all.worst.front()) + 1);
      EXPECT_EQ(f.check.off_w[f.check.worst()], poles[all.worst.front()]);
    }
  }
}

TEST(KkRun, TheSelfCheckJudgesTheOffPolesOfEarlierChunksAgainOnTheLargerScale) {
  // A first chunk of poles beyond the range, where the values are small
  // (a few just beyond W, where the crude quadrature is furthest off), then
  // poles inside it, where they are large: the scale grows in the second
  // chunk, and poles off on the first chunk's scale may no longer be. A crude
  // accuracy gives poles off the exact value in both.
  const std::vector<double> ws = {0.0, 0.5, 1.0, 2.0}, impir = {0.0, 1.0, 0.5, 0.0};
  const dispersion::spectrum s(ws.data(), impir.data(), 4);
  const dispersion::exact_table exact = dispersion::prepare_exact(ws.data(), impir.data(), 4);
  std::vector<double> poles;
  const auto first = static_cast<std::size_t>(dispersion::poles_per_chunk);
  for (std::size_t i = 0; i < first; ++i)
    poles.push_back(i < 100 ? 2.0 + static_cast<double>(i + 1) * 1e-3 : 3.0 + static_cast<double>(i) * 1e-3);
  for (int i = 0; i < 200; ++i) poles.push_back(-1.9 + i * 0.019);
  dispersion::quadrature_run run;
  run.table = &s;
  run.accuracy = 0.3;
  run.check = dispersion::run_check::self;
  run.exact = &exact;
  recording_sink sink;
  const dispersion::quadrature_findings f = run_on(4, true, run, poles, sink);
  ASSERT_EQ(sink.values.size(), poles.size());

  // The exact values summed in the run's chunks, compared all at once.
  std::vector<double> xs;
  for (std::size_t from = 0; from < poles.size(); from += first) {
    const std::span<const double> part(poles.data() + from, std::min(first, poles.size() - from));
    for (const dispersion::exact_value& x : dispersion::exact_poles(exact, part)) xs.push_back(x.value);
  }
  EXPECT_EQ(sink.exact_checked, xs);
  const dispersion::check_report all = dispersion::check_poles(poles, sink.values, xs);
  const dispersion::check_report first_chunk = dispersion::check_poles(
      std::span(poles).first(first), std::span(sink.values).first(first), std::span(xs).first(first));
  // The case is what it is meant to be: the scale grows, and drops poles.
  ASSERT_GT(all.scale, first_chunk.scale);
  std::size_t kept_of_first = 0;
  for (const std::size_t i : all.worst) kept_of_first += i < first;
  ASSERT_GT(first_chunk.worst.size(), kept_of_first);
  ASSERT_GT(kept_of_first, 0u);

  EXPECT_EQ(f.check.poles, static_cast<std::int64_t>(poles.size()));
  EXPECT_EQ(f.check.scale, all.scale);
  ASSERT_EQ(f.check.off_pole.size(), all.worst.size());
  std::vector<std::size_t> off(all.worst.begin(), all.worst.end());
  std::sort(off.begin(), off.end());
  for (std::size_t k = 0; k < off.size(); ++k) {
    EXPECT_EQ(f.check.off_pole[k], static_cast<std::int64_t>(off[k]) + 1);
    EXPECT_EQ(f.check.off_q[k], sink.values[off[k]]);
    EXPECT_EQ(f.check.off_x[k], xs[off[k]]);
  }
  EXPECT_EQ(f.check.off_pole[f.check.worst()], static_cast<std::int64_t>(all.worst.front()) + 1);
}

TEST(KkRun, TheWorstOffPoleIsTheFirstNaNElseTheFirstLargest) {
  dispersion::self_check_finding c;
  c.off_w = {1, 2, 3, 4};
  c.off_q = {0.0, 5.0, 1.0, 5.0};
  c.off_x = {1.0, 0.0, 3.0, 0.0};
  EXPECT_EQ(c.worst(), 1u);
  c.off_q[2] = std::nan("");
  EXPECT_EQ(c.worst(), 2u);
  c.off_x[3] = std::nan("");
  EXPECT_EQ(c.worst(), 2u);
}

TEST(KkRun, TheExactRunGivesTheEndPointLineBeforeItsValue) {
  const std::vector<double> ws = {0.0, 1.0, 2.0}, impir = {0.0, 1.0, 0.5};
  const dispersion::exact_table exact = dispersion::prepare_exact(ws.data(), impir.data(), 3);
  const std::vector<double> poles = {-2.0, 0.5, 2.0};
  recording_sink sink;
  const dispersion::exact_findings f = dispersion::run_exact(exact, nullptr, listed(poles), {nullptr, 2}, sink);
  const std::vector<std::string> expected = {"end_point 1", "exact 1",     "value 1", "exact 2",
                                             "value 2",     "end_point 3", "exact 3", "value 3"};
  EXPECT_EQ(sink.calls, expected);
  EXPECT_EQ(f.on_jump, 0);
  EXPECT_EQ(f.overflows, 0);
  EXPECT_EQ(sink.values[1], dispersion::kk_exact(ws, impir, {&poles[1], 1}).values[0]);
}

}  // namespace
