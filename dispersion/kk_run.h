// quorvel's run, written once: the ordered loop over the poles in chunks,
// each pole's principal value (or exact value) with what happened on the
// way, and the self-check of the values against the exact transform. The
// run hands everything, in pole order and on the calling thread, to a sink
// (the program's writes lines on units, the library's fills arrays) and
// returns what it found as values; it writes nothing and ends nothing.
// The values are the same bits for every thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <quorvel-suite/dispersion/beyond_layer.h>
#include <quorvel-suite/dispersion/defaults.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/parallel/workers.h>

namespace quorvel_suite::dispersion {

// Poles handed to a worker at a time: enough to make the hand-over cheap
// against the work, few enough to share the poles evenly.
inline constexpr std::int64_t poles_per_task = 8;
// Poles whose exact values are computed in one call and held at a time:
// every run of a practical size in one, a bounded memory for the largest.
// The tree's rounding depends on the poles summed together, so this is part
// of the exact values' bits.
inline constexpr std::int64_t poles_per_chunk = std::int64_t{1} << 20;

// The poles of a run, pole i from 1: the grid (i - 1) * step + lowest, formed
// afresh for every i, or listed[i - 1].
struct run_poles {
  bool is_grid = false;
  std::int64_t grid_count = 0;
  double lowest = 0.0;
  double step = 0.0;
  std::span<const double> listed;

  std::int64_t count() const { return is_grid ? grid_count : static_cast<std::int64_t>(listed.size()); }
  double operator()(std::int64_t i) const {
    return is_grid ? static_cast<double>(i - 1) * step + lowest : listed[static_cast<std::size_t>(i - 1)];
  }
};

// The threads of a run: the calling thread and those of `crew` (borrowed,
// started before the run), or else `threads` in all, started for each loop.
struct run_threads {
  parallel::workers* crew = nullptr;
  int threads = 1;
  int count() const { return crew != nullptr ? crew->size() + 1 : (threads < 1 ? 1 : threads); }
};

// The receiver of a run. Every call is made on the thread that runs it, in
// pole order: for each pole its end-point line and accuracy records as they
// happened, then its value (a pole that stops the run gets stopped instead
// of a value, and is the last), and, where the run computes exact values, the
// exact value (in the self-check, after the chunk's poles). A sink may throw
// (a write that failed): the run stops, joins its threads and hands the
// failure on.
class kk_sink {
 public:
  virtual ~kk_sink() = default;
  // The pole w lies on an end of the range [a, b].
  virtual void end_point(std::int64_t /*pole*/, const double& /*a*/, const double& /*b*/, const double& /*w*/) {}
  // A folded sub-interval of the pole w reached its halving limit.
  virtual void accuracy(std::int64_t /*pole*/, const double& /*lo*/, const double& /*centre*/, const double& /*w*/) {}
  // The pole's value v (with the layer), and the transform's own, raw.
  virtual void value(std::int64_t /*pole*/, const double& /*w*/, const double& /*v*/, const double& /*raw*/) {}
  // The pole's exact value x, and `checked`, x as the value is compared with it.
  virtual void exact(std::int64_t /*pole*/, const double& /*w*/, const exact_value& /*x*/, const double& /*checked*/) {}
  // The pole w stopped the run (the kind is in the findings).
  virtual void stopped(std::int64_t /*pole*/, const double& /*w*/) {}
};

// A failure to obtain memory that ends a run, with what the memory was for.
class kk_out_of_memory : public std::bad_alloc {
 public:
  enum use { pole_loop, exact_values };
  kk_out_of_memory(use u, std::size_t bytes) noexcept : use_(u), bytes_(bytes) {}
  use what_for() const noexcept { return use_; }
  std::size_t bytes() const noexcept { return bytes_; }  // 0: not known
  const char* what() const noexcept override { return "kk_out_of_memory"; }

 private:
  use use_;
  std::size_t bytes_;
};

// Whether the exact value x of a table of finite numbers overflowed: a NaN
// (its sums overflowed) or an infinity off a jump. The self-check does not
// compare such a pole.
bool exact_overflowed(const exact_value& x);

// How a quadrature run ended before its last pole.
struct run_stop {
  enum kind_t { none, polint_stop, polint_failure, out_of_memory } kind = none;
  std::int64_t pole = 0;  // from 1
  double w = 0.0;
  std::string message;           // polint_failure
  std::size_t failed_bytes = 0;  // out_of_memory: the request (0: not known)
};

// The self-check of the values against the exact transform at check_factor on
// the scale S, the largest finite |exact| of the poles compared. Only the
// poles off on the scale so far are kept from chunk to chunk, as S only grows.
struct self_check_finding {
  bool made = false;
  // The first pole left unchecked because memory ran out for its chunk (0:
  // none), and the size of the request that failed (0: not known).
  std::int64_t unchecked_from = 0;
  std::size_t failed_bytes = 0;
  std::int64_t poles = 0;      // poles compared
  std::int64_t overflows = 0;  // poles with a value whose exact value overflowed: not compared
  double scale = 0.0;
  // The poles off on the run's scale, in pole order: index (from 1), w, the
  // value and the exact value compared.
  std::vector<std::int64_t> off_pole;
  std::vector<double> off_w, off_q, off_x;
  // The index into off_* of the worst of them (by |q - x|, NaN first, ties
  // by pole order); off_w is not empty.
  std::size_t worst() const;
};

struct quadrature_findings {
  run_stop stop;
  accuracy_tally tally;
  self_check_finding check;
};

// What the quadrature run compares with the exact transform.
enum class run_check { none, self, every };

struct quadrature_run {
  const spectrum* table = nullptr;
  double accuracy = default_accuracy;
  // self: the self-check (findings.check); every: the exact value of every
  // pole handed to the sink beside its value, computed before the chunk on
  // every thread. Both need `exact`, the table prepared for it.
  run_check check = run_check::none;
  const exact_table* exact = nullptr;
  const beyond_layer* layer = nullptr;  // none: the values as they are
};

// The principal value at every pole by rcauch over [-W, W], value -(r/pi)
// with the layer. The self-check computes a chunk's exact values beside its
// poles on a thread of the crew, where there is one, else before them. Throws
// kk_out_of_memory where the pole loop, or the exact values that
// run_check::every computes, cannot have memory, and what the sink throws.
quadrature_findings run_quadrature(const quadrature_run& run, const run_poles& poles, const run_threads& on,
                                   kk_sink& sink);

struct exact_findings {
  std::int64_t on_jump = 0;    // poles on a jump of the interpolant: value +-Infinity
  std::int64_t overflows = 0;  // poles whose value does not fit in a double
  double first_overflow = 0.0;
};

// The exact value at every pole, with the layer: the end-point record (a, W,
// w) before a pole on -W or W, then exact and value. Throws kk_out_of_memory
// and what the sink throws.
exact_findings run_exact(const exact_table& table, const beyond_layer* layer, const run_poles& poles,
                         const run_threads& on, kk_sink& sink);

}  // namespace quorvel_suite::dispersion
