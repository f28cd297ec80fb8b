#include <quorvel-suite/exptransform/exptrans.h>

#include <algorithm>
#include <cmath>

namespace quorvel_suite::exptransform {

namespace {

// The binary32 rounding of sqrt(ln 2), widened to binary64.
constexpr double sqrt_ln2 = static_cast<double>(0.8325546111576977f);

static_assert(tau_grid{}.step == 0.009999999776482582);
static_assert(tau_grid{}.offset == 0.30000001192092896);
static_assert(sqrt_ln2 == 0.8325546383857727);

// Exponentials a task of the tau loop should take at least (some tens of
// microseconds), so that the hand-over of its rows costs little beside them.
constexpr std::int64_t exps_per_task = 8192;

bool in_window(double x, double wlo, double whi) { return wlo <= x && x <= whi; }

// Calls run(first, last) for every maximal run of consecutive panels that take
// part (rows first..last), in increasing order.
template <class Run>
void for_each_run(const double* w, int m, double wlo, double whi, Run&& run) {
  int first = -1;
  for (int i = 0; i + 1 < m; ++i) {
    if (in_window(w[i], wlo, whi)) {
      if (first < 0) first = i;
    } else if (first >= 0) {
      run(first, i);
      first = -1;
    }
  }
  if (first >= 0) run(first, m - 1);
}

// Exponentials of one row: one per row of every run, and the resolution factor.
std::int64_t exps_per_row(const transform_plan& plan) {
  std::int64_t exps = 1;
  for (const panel_run& run : plan.runs) exps += run.last - run.first + 1;
  return exps;
}

}  // namespace

transform_plan plan_transform(const double* w, const double* see, const int& m, const double& wlo, const double& whi,
                              const double& fwhm) {
  transform_plan plan{w, see, {}, 0.0};
  const double c = (fwhm / 2.0) / sqrt_ln2;
  // The squares are exact products: a library power function need not be
  // correctly rounded at every optimisation level.
  plan.c2 = c * c;

  std::int64_t count = 0;
  for_each_run(w, m, wlo, whi, [&](int, int) { ++count; });
  try {
    plan.runs.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    throw no_memory(count * static_cast<std::int64_t>(sizeof(panel_run)));
  } catch (const std::length_error&) {
    throw no_memory(count * static_cast<std::int64_t>(sizeof(panel_run)));
  }
  for_each_run(w, m, wlo, whi, [&](int first, int last) { plan.runs.push_back({first, last}); });
  return plan;
}

double tau_at(const tau_grid& grid, int j) { return (static_cast<double>(j) * grid.step) - grid.offset; }

double tau_at(int j) { return tau_at(tau_grid{}, j); }

int first_infinite_tau(const tau_grid& grid) {
  if (grid.count < 1) return 0;
  if (!std::isfinite(tau_at(grid, 1))) return 1;
  return std::isfinite(tau_at(grid, grid.count)) ? 0 : grid.count;
}

// Within a run each row's exponential is taken once: the right end of one
// panel is the left end of the next (same argument, same value).
double trapezoid_sum(const transform_plan& plan, double tau) {
  const double* w = plan.w;
  const double* see = plan.see;
  double ft = 0.0;
  for (const panel_run& run : plan.runs) {
    double left = std::exp(-(w[run.first] * tau));
    for (std::int32_t p = run.first; p < run.last; ++p) {
      const double right = std::exp(-(w[p + 1] * tau));
      const double s = (see[p] * left) + (see[p + 1] * right);
      const double h = s * 0.5;
      ft = ft + ((w[p + 1] - w[p]) * h);
      left = right;
    }
  }
  return ft;
}

// The exponential of a panel's right end is carried to the next panel when
// that one takes part too (same argument, same value).
double trapezoid_sum(const double* w, const double* see, int m, double wlo, double whi, double tau) {
  double ft = 0.0;
  double carried = 0.0;
  bool have_carried = false;
  for (int i = 0; i + 1 < m; ++i) {
    if (!in_window(w[i], wlo, whi)) {
      have_carried = false;
      continue;
    }
    const double e1 = have_carried ? carried : std::exp(-(w[i] * tau));
    const double e2 = std::exp(-(w[i + 1] * tau));
    const double s = (see[i] * e1) + (see[i + 1] * e2);
    const double h = s * 0.5;
    ft = ft + ((w[i + 1] - w[i]) * h);
    carried = e2;
    have_carried = true;
  }
  return ft;
}

transform_row transform_row_at_tau(const transform_plan& plan, double tau) {
  const double ft = trapezoid_sum(plan, tau);
  const double g = std::exp(-(plan.c2 * ((tau * tau) * 0.25)));
  return {tau, ft, g, g * ft};
}

transform_row transform_row_at(const transform_plan& plan, const tau_grid& grid, int j) {
  return transform_row_at_tau(plan, tau_at(grid, j));
}

transform_row transform_row_at(const transform_plan& plan, int j) { return transform_row_at(plan, tau_grid{}, j); }

int rows_per_task(const transform_plan& plan) {
  return static_cast<int>(std::clamp<std::int64_t>(exps_per_task / exps_per_row(plan), 1, most_rows_per_task));
}

std::int64_t panels_in_window(const double* w, const int& m, const double& wlo, const double& whi) {
  std::int64_t panels = 0;
  for_each_run(w, m, wlo, whi, [&](int first, int last) { panels += last - first; });
  return panels;
}

namespace {

int threads_for(std::int64_t exps, const int& ntau) {
  const double starts = static_cast<double>(exps) * std::max(ntau, 0) / 16384.0;
  return static_cast<int>(std::clamp(std::sqrt(starts), 1.0, 1024.0));
}

}  // namespace

int threads_worth_starting(const double* w, const int& m, const double& wlo, const double& whi, const int& ntau) {
  std::int64_t exps = 1;  // of one row, as exps_per_row counts them
  for_each_run(w, m, wlo, whi, [&](int first, int last) { exps += last - first + 1; });
  return threads_for(exps, ntau);
}

// The runs hold at most every row once.
int threads_worth_starting(std::int64_t rows, const int& ntau) {
  return threads_for(std::max<std::int64_t>(rows, 0) + 1, ntau);
}

}  // namespace quorvel_suite::exptransform
