/*
 * Gathers what a run of the quadrature or of the exact transform hands over pole by pole into the
 * arrays of a result. The run counts poles from 1 in increasing order and the sinks store them
 * from 0, so entry k of the values belongs to pole k. quadrature_arrays settles first whether a
 * self-check can be made, then runs, turns the run's stop into a status or an exception, and last
 * judges the pairs its sink kept; exact_arrays runs on a table already prepared and returns the
 * sink's arrays.
 */
#include <quorvel-suite/dispersion/kk_arrays.h>

#include <algorithm>
#include <cmath>
#include <new>

#include <quorvel-suite/core/out_of_memory.h>
#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/kk_run.h>

namespace quorvel_suite::dispersion {

namespace {

// The run gets a view, not a copy: the caller's array must outlive the run.
run_poles listed(std::span<const double> poles) {
  run_poles p;
  p.listed = poles;
  return p;
}

bool all_finite(std::span<const double> a) {
  return std::all_of(a.begin(), a.end(), [](const double& x) { return std::isfinite(x); });
}

// The quadrature run into kk_quadrature_result; the self-check's poles
// compared are kept whole, as its report lists them all.
class quadrature_sink final : public kk_sink {
 public:
  kk_quadrature_result out;
  std::vector<double>* added = nullptr;
  std::atomic<std::int64_t>* done = nullptr;
  // The poles the self-check compares: index (from 0), w, value, exact.
  std::vector<std::size_t> pole_of;
  std::vector<double> w, q, x;

  void end_point(std::int64_t i, const double& a, const double& b, const double& s) override {
    out.end_points.push_back({static_cast<std::size_t>(i - 1), a, b, s});
  }
  void accuracy(std::int64_t i, const double& lo, const double& centre, const double& s) override {
    out.accuracy.push_back({static_cast<std::size_t>(i - 1), lo, centre, s});
  }
  void value(std::int64_t, const double&, const double& v, const double& raw) override {
    out.values.push_back(v);
    // The difference is taken after rounding: with raw = 1e16, adding 0.5 leaves v at 1e16 and 0
    // is recorded.
    if (added != nullptr) added->push_back(v - raw);
    // Relaxed order suffices for a bare count, but a reader of it may not conclude that the values
    // themselves can be read yet.
    if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
  }
  void exact(std::int64_t i, const double& pole, const exact_value& e, const double& checked) override {
    const auto k = static_cast<std::size_t>(i - 1);
    out.check.exact.push_back(checked);
    // An overflowed pole keeps its entry in check.exact but is not compared, so the compared
    // arrays can be shorter than the values: if pole 1 of 0, 1, 2 overflowed, pole_of is {0, 2}.
    if (exact_overflowed(e)) return;
    pole_of.push_back(k);
    w.push_back(pole);
    // Needs value() to have come for this pole already; the run hands over a chunk's exact values
    // once its quadrature values are in.
    q.push_back(out.values[k]);
    x.push_back(checked);
  }
  void stopped(std::int64_t i, const double&) override { out.stop_pole = static_cast<std::size_t>(i - 1); }
};

class exact_sink final : public kk_sink {
 public:
  kk_exact_result out;
  std::vector<double>* added = nullptr;
  std::atomic<std::int64_t>* done = nullptr;

  void end_point(std::int64_t i, const double&, const double&, const double&) override {
    out.end_points.push_back(static_cast<std::size_t>(i - 1));
  }
  void exact(std::int64_t i, const double&, const exact_value& x, const double&) override {
    if (x.event == exact_event::on_jump) out.on_jump.push_back(static_cast<std::size_t>(i - 1));
    // An infinity on a jump is the value there and not an overflow; a NaN enters neither list.
    if (x.event == exact_event::none && std::isinf(x.value)) out.overflows.push_back(static_cast<std::size_t>(i - 1));
  }
  void value(std::int64_t, const double&, const double& v, const double& raw) override {
    out.values.push_back(v);
    if (added != nullptr) added->push_back(v - raw);
    if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
  }
};

// The run's failure to obtain memory as the library throws it: sized where
// the size is known.
template <class Run>
auto throwing_plain(Run run) {
  try {
    return run();
  } catch (const kk_out_of_memory& failure) {
    // A size of 0 means that it is not known; other exceptions than the run's own pass through
    // unchanged.
    if (failure.bytes() != 0) throw core::out_of_memory(failure.bytes());
    throw std::bad_alloc();
  }
}

constexpr const char* no_memory_text = "the memory for the exact values of the poles cannot be obtained";

}  // namespace

std::string exact_fault_text(const table_check& c) {
  const std::string row = "row " + std::to_string(c.row);
  switch (c.fault) {
    case table_fault::none: break;
    case table_fault::too_few_rows: return "the table has fewer than two rows";
    case table_fault::decreasing:
      return "the frequencies decrease at " + row + ": the exact transform needs them non-decreasing";
    case table_fault::top_not_positive:
      return "the last frequency (" + row + ") is not above 0: the range [-W, W] is empty";
    case table_fault::step_at_first_row:
      return "rows 1 and 2 share a frequency above 0: the line through them, extended down to 0, is undefined";
  }
  return {};
}

std::string self_check_refusal(std::span<const double> ws, std::span<const double> impir) {
  // Tested first, and on both columns, because the check below receives the frequencies alone and
  // could not see a NaN in impir.
  if (!all_finite(ws) || !all_finite(impir))
    return "the table holds a NaN or an infinity, where the exact transform has no value";
  const table_check fault = check_exact_table(ws.data(), static_cast<std::int32_t>(ws.size()));
  if (fault.fault != table_fault::none) return "the table has no exact interpolant: " + exact_fault_text(fault);
  return {};
}

kk_quadrature_result quadrature_arrays(std::span<const double> ws, std::span<const double> impir,
                                       std::span<const double> poles, double accuracy, int threads, bool self_check,
                                       const beyond_layer* layer, std::vector<double>* added,
                                       std::atomic<std::int64_t>* done) {
  const auto anz = static_cast<std::int32_t>(ws.size());
  const spectrum table(ws.data(), impir.data(), anz);
  quadrature_run run;
  run.table = &table;
  run.accuracy = accuracy;
  run.layer = layer;
  quadrature_sink sink;
  sink.added = added;
  sink.done = done;
  sink.out.values.reserve(poles.size());
  if (added != nullptr) added->reserve(poles.size());
  exact_table exact;
  if (self_check) {
    sink.out.check.not_made = self_check_refusal(ws, impir);
    if (sink.out.check.not_made.empty()) {
      // run.check is set only once the table is prepared, so running out of memory here costs the
      // self-check and not the transform.
      try {
        exact = prepare_exact(ws.data(), impir.data(), anz);
        run.check = run_check::self;
        run.exact = &exact;
      } catch (const std::bad_alloc&) {
        sink.out.check.not_made = no_memory_text;
      }
    }
  }
  // With no crew, the run computes a chunk's exact values before its poles, not beside them.
  const quadrature_findings f = throwing_plain([&] {
    return run_quadrature(run, listed(poles), {nullptr, threads}, sink);
  });
  kk_quadrature_result& out = sink.out;
  out.tally = f.tally;
  // A stop of the quadrature returns the values before it, with stop_pole already set by the sink;
  // running out of memory throws, and the values are lost.
  switch (f.stop.kind) {
    case run_stop::none: break;
    case run_stop::polint_stop: out.stop = kk_stop::polint_stop; break;
    case run_stop::polint_failure:
      out.stop = kk_stop::polint_failure;
      out.stop_message = f.stop.message;
      break;
    case run_stop::out_of_memory:
      if (f.stop.failed_bytes != 0) throw core::out_of_memory(f.stop.failed_bytes);
      throw std::bad_alloc();
  }
  // out is a reference into the sink, so a plain return would copy its arrays.
  if (run.check != run_check::self) return std::move(out);
  kk_self_check& c = out.check;
  // One chunk without its exact values voids the whole self-check, the chunks compared earlier
  // included; the quadrature's values stay.
  if (f.check.unchecked_from != 0) {
    c = kk_self_check{};
    c.not_made = no_memory_text;
    return std::move(out);
  }
  try {
    c.overflows = static_cast<std::size_t>(f.check.overflows);
    c.report = check_poles(sink.w, sink.q, sink.x);
    // check_poles numbers only the compared poles: with pole_of {0, 2}, its index 1 becomes pole
    // 2.
    for (std::size_t& i : c.report.worst) i = sink.pole_of[i];
  } catch (const std::bad_alloc&) {
    c = kk_self_check{};
    c.not_made = no_memory_text;
    return std::move(out);
  }
  // Set last, so that it holds only when the report is complete.
  c.made = true;
  return std::move(out);
}

kk_exact_result exact_arrays(const exact_table& table, std::span<const double> poles, int threads,
                             const beyond_layer* layer, std::vector<double>* added, std::atomic<std::int64_t>* done) {
  exact_sink sink;
  sink.added = added;
  sink.done = done;
  sink.out.values.reserve(poles.size());
  if (added != nullptr) added->reserve(poles.size());
  // The returned findings are dropped, since the sink has noted the jumps and overflows with their
  // poles.
  throwing_plain([&] { return run_exact(table, layer, listed(poles), {nullptr, threads}, sink); });
  return std::move(sink.out);
}

}  // namespace quorvel_suite::dispersion
