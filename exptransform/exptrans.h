// The two-sided exponential transform F(tau) = integral of S(w) exp(-tau w) dw
// by the trapezoid rule over a frequency window, on the tau grid
// tau_j = (j * step) - offset, j = 1..count (by default the binary32 values of
// 0.01 and 0.3 widened, in binary64 arithmetic). The kernel computes and
// returns rows; it writes nothing and never ends the run.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include <quorvel-suite/exptransform/defaults.h>
#include <quorvel-suite/parallel/ordered_for.h>

namespace quorvel_suite::exptransform {

// One row of the transform: tau_j, F_j, the Gaussian resolution factor g_j and
// the product g_j * F_j.
struct transform_row {
  double tau;
  double ft;
  double g;
  double gft;
};

// Consecutive panels that take part: the panels between rows i and i+1 for
// i = first .. last-1 (row i at index i), each with wlo <= w(i) <= whi, and
// neither the panel before nor the one after takes part. Inside a run the
// exponential of a panel's right end is that of the next panel's left end.
struct panel_run {
  std::int32_t first;
  std::int32_t last;
};

// The working storage could not be obtained; `bytes` were requested.
struct no_memory : std::bad_alloc {
  explicit no_memory(std::int64_t n) : bytes(n) {}
  const char* what() const noexcept override { return "cannot obtain the memory of the transform"; }
  std::int64_t bytes;
};

// What the tau loop needs and what does not depend on tau: the table, the
// runs of panels in the window, and c^2 of the resolution factor.
struct transform_plan {
  const double* w;
  const double* see;
  std::vector<panel_run> runs;
  double c2;
};

// The weight of row i (first <= i <= last) in the trapezoid sum over its run:
// half the width of each panel of the run that it ends, the left one first.
inline double trapezoid_weight(const transform_plan& plan, const panel_run& run, std::int32_t i) {
  double a = 0.0;
  if (i > run.first) a += (plan.w[i] - plan.w[i - 1]) * 0.5;
  if (i < run.last) a += (plan.w[i + 1] - plan.w[i]) * 0.5;
  return a;
}

// The panel between rows i and i+1 (i = 1..m-1) takes part when
// wlo <= w(i) <= whi, tested on the left abscissa only (a NaN never takes
// part). w and see hold m values each (row i at index i-1) and are only read,
// and must outlive the plan. Throws no_memory when the runs cannot be held.
transform_plan plan_transform(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
                              const double& fwhm);

// The tau grid: tau_j = (j * step) - offset for j = 1..count, j converted
// exactly to binary64, the product and the difference each rounded to
// binary64. The defaults are the grid of both programs: 0.01 and 0.3 rounded
// to binary32 and widened, so that no tau is exactly 0.
struct tau_grid {
  double step = default_tau_step;
  double offset = default_tau_offset;
  int count = default_tau_count;
};

// tau_j of the grid; without a grid, of the default one.
double tau_at(const tau_grid& grid, int j);
double tau_at(int j);

// The first j of 1..grid.count whose tau_j is not a finite number, 0 when
// every one is (a positive step: tau_j never decreases with j, so the two
// ends decide).
int first_infinite_tau(const tau_grid& grid);

// F at one tau: the panels of the runs in increasing i, each added on its own
// to a running value that starts at 0.
double trapezoid_sum(const transform_plan& plan, double tau);

// The same sum, testing the window for every panel and carrying the right
// end's exponential to the next panel that takes part: the reference form.
double trapezoid_sum(const double* w, const double* see, int m, double wlo, double whi, double tau);

// The row at tau: F by trapezoid_sum, g = exp(-(c^2 * ((tau * tau) * 0.25))), g * F.
transform_row transform_row_at_tau(const transform_plan& plan, double tau);

// Row j (1..count) of the transform, the row at tau_at(grid, j); without a
// grid, of the default one.
transform_row transform_row_at(const transform_plan& plan, const tau_grid& grid, int j);
transform_row transform_row_at(const transform_plan& plan, int j);

// Consecutive rows computed by one task of the tau loop: enough exponentials
// that handing the rows over costs little beside them, at most
// most_rows_per_task.
inline constexpr int most_rows_per_task = 16;
int rows_per_task(const transform_plan& plan);

// The number of panels (rows i, i + 1 of the m rows) whose left end w[i]
// lies in the window wlo <= w[i] <= whi: the panels that take part.
std::int64_t panels_in_window(const double* w, const int& m, const double& wlo, const double& whi);

// The threads that pay for themselves, at least 1: each thread (its start,
// its share of the hand-over, its end) costs about as much as 16384
// exponentials, so with t threads the loop takes about W / t + t such costs
// (W the whole work in them), least at t = sqrt(W).
int threads_worth_starting(const double* w, const int& m, const double& wlo, const double& whi, const int& ntau);

// The most that threads_worth_starting gives for any table of `rows` rows
// (every row in the window), for a program that starts its threads before it
// has the table.
int threads_worth_starting(std::int64_t rows, const int& ntau);

// The rows of one task: rows[0 .. count-1].
struct row_block {
  std::array<transform_row, most_rows_per_task> rows;
  int count;
};

// Computes the grid.count rows on `threads` threads (1: all on the calling thread,
// none started) and hands each to emit(row) on the calling thread, in
// increasing j, as soon as every row before it is done. The rows are the same
// for every thread count. Throws no_memory, before any row, when the runs
// cannot be held, and std::bad_alloc when the loop's window of rows cannot be;
// if worker threads cannot be started, the rows are computed on the calling
// thread alone.
namespace detail {

// The one tau loop: row j (1..ntau) at tau_of(j), in tasks of rows_per_task
// rows, handed over in increasing j.
template <class TauOf, class Emit>
void exptrans_run(parallel::workers* crew, const transform_plan& plan, const int ntau, TauOf&& tau_of, Emit&& emit,
                  int threads) {
  const int per_task = rows_per_task(plan);
  const std::int64_t tasks = ntau > 0 ? (static_cast<std::int64_t>(ntau) + per_task - 1) / per_task : 0;
  // Task b computes the rows j = b * per_task + 1 .. (b + 1) * per_task.
  auto task = [&](std::int64_t b) {
    row_block block{};
    const int first = static_cast<int>(b) * per_task + 1;
    block.count = std::min(per_task, ntau - first + 1);
    for (int k = 0; k < block.count; ++k) block.rows[k] = transform_row_at_tau(plan, tau_of(first + k));
    return block;
  };
  std::int64_t emitted = 0;
  auto hand_over = [&](std::int64_t, const row_block& block) {
    for (int k = 0; k < block.count; ++k) {
      ++emitted;
      emit(block.rows[k]);
    }
    return true;
  };
  try {
    if (crew != nullptr) {
      parallel::ordered_for(tasks, *crew, threads, task, hand_over);
    } else {
      parallel::ordered_for(tasks, threads, task, hand_over);
    }
  } catch (const std::system_error&) {
    // Workers are started before the first row is handed over: a thread that
    // could not be started leaves nothing behind.
    if (emitted != 0) throw;
    parallel::ordered_for(tasks, 1, task, hand_over);
  }
}

template <class Emit>
void exptrans_on(parallel::workers* crew, const double* w, const double* see, const int& m, const double& wlo,
                 const double& whi, const tau_grid& grid, const double& fwhm, Emit&& emit, int threads) {
  const transform_plan plan = plan_transform(w, see, m, wlo, whi, fwhm);
  exptrans_run(
      crew, plan, grid.count, [&](int j) { return tau_at(grid, j); }, emit, threads);
}

}  // namespace detail

template <class Emit>
void exptrans(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
              const tau_grid& grid, const double& fwhm, Emit&& emit, int threads) {
  detail::exptrans_on(nullptr, w, see, m, wlo, whi, grid, fwhm, emit, threads);
}

// The same with the threads other than the calling one borrowed from `crew`
// (at most threads - 1 of them), none started.
template <class Emit>
void exptrans(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
              const tau_grid& grid, const double& fwhm, Emit&& emit, parallel::workers& crew, int threads) {
  detail::exptrans_on(&crew, w, see, m, wlo, whi, grid, fwhm, emit, threads);
}

// The same at the `ntau` values taus[0 .. ntau-1] in place of a grid's
// (row j at taus[j - 1]), on `threads` threads.
template <class Emit>
void exptrans_at(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
                 const double* taus, const int& ntau, const double& fwhm, Emit&& emit, int threads) {
  const transform_plan plan = plan_transform(w, see, m, wlo, whi, fwhm);
  detail::exptrans_run(
      nullptr, plan, ntau, [&](int j) { return taus[j - 1]; }, emit, threads);
}

// The same on the default grid with ntau values.
template <class Emit>
void exptrans(const double* w, const double* see, const int& m, const double& wlo, const double& whi, const int& ntau,
              const double& fwhm, Emit&& emit, int threads) {
  exptrans(w, see, m, wlo, whi, tau_grid{.count = ntau}, fwhm, std::forward<Emit>(emit), threads);
}

}  // namespace quorvel_suite::exptransform
