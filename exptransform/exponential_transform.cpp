/*
 * Checks a caller's arrays, then runs the shared tau loop and gathers its rows into four columns
 * of equal length. Bad input is rejected before any row is computed, because the loop itself takes
 * raw pointers and int counts and tests neither. The thread count is fitted to the work before the
 * loop starts.
 */
#include <quorvel-suite/exptransform/exponential_transform.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <quorvel-suite/core/table_checks.h>

namespace quorvel_suite::exptransform {

std::vector<double> tau_values(const tau_grid& grid) {
  // This has to come first: first_infinite_tau returns 0 for a count below 1, and a negative count
  // would become a huge vector size.
  if (grid.count < 1)
    throw std::invalid_argument("the tau count must be at least 1, not " + std::to_string(grid.count));
  if (const int j = first_infinite_tau(grid); j != 0)
    throw std::invalid_argument("the tau grid j * step - offset overflows double precision at j = " +
                                std::to_string(j));
  std::vector<double> taus(static_cast<std::size_t>(grid.count));
  for (int j = 1; j <= grid.count; ++j) taus[static_cast<std::size_t>(j - 1)] = tau_at(grid, j);
  return taus;
}

// Entries are counted, not rows: a row with NaN in both columns adds 2. Infinities are not
// counted.
std::size_t nan_entries(std::span<const double> a, std::span<const double> b) {
  std::size_t n = 0;
  for (const double& x : a) n += std::isnan(x);
  for (const double& x : b) n += std::isnan(x);
  return n;
}

void check_transform_input(std::span<const double> w, std::span<const double> s, double wlo, double whi, double fwhm) {
  core::check_equal_lengths(w.size(), s.size());
  if (w.size() < 2)
    throw std::invalid_argument("the table has " + std::to_string(w.size()) + (w.size() == 1 ? " row" : " rows") +
                                ": a panel needs two");
  core::check_row_count(w.size());
  // NaN is tested by name because wlo > whi is false for it. Equal or infinite ends pass.
  if (std::isnan(wlo) || std::isnan(whi) || wlo > whi)
    throw std::invalid_argument("the window needs two ends, the lower not above the upper");
  // The negated comparison also rejects NaN, which fwhm < 0 would let through.
  if (!(fwhm >= 0.0)) throw std::invalid_argument("the resolution width must be 0 or more");
}

transform_columns exponential_transform(std::span<const double> w, std::span<const double> s, double wlo, double whi,
                                        std::span<const double> taus, double fwhm, int threads,
                                        std::atomic<std::int64_t>* done) {
  check_transform_input(w, s, wlo, whi, fwhm);
  if (taus.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::invalid_argument("more than 2147483647 values of tau");

  const int m = static_cast<int>(w.size());
  const int ntau = static_cast<int>(taus.size());
  // A request below 1 becomes 1, then the work sets the ceiling. With one run of 1000 rows and
  // 1000 taus, sqrt(1001 * 1000 / 16384) is about 7.8, so 16 requested threads become 7.
  threads = std::min(std::max(threads, 1), threads_worth_starting(w.data(), m, wlo, whi, ntau));
  transform_columns out;
  for (auto* column : {&out.tau, &out.ft, &out.g, &out.gft}) column->reserve(taus.size());
  // Called on the calling thread in increasing tau index, so the appends need no lock. The relaxed
  // counter only shows progress; it does not make the columns readable from another thread.
  const auto fill = [&](const transform_row& r) {
    out.tau.push_back(r.tau);
    out.ft.push_back(r.ft);
    out.g.push_back(r.g);
    out.gft.push_back(r.gft);
    if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
  };
  exptrans_at(w.data(), s.data(), m, wlo, whi, taus.data(), ntau, fwhm, fill, threads);
  return out;
}

}  // namespace quorvel_suite::exptransform
