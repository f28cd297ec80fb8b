// Fuzz target: the exponential transform (tolvane's and marlith's kernel) on
// small tables built from the input, a few tau values each. The first byte
// chooses the window ([-8, 8] or [-5, 5]), the number of rows exptrans emits
// (1 to 8) and how the rest reads: three bytes a row (an abscissa in steps of
// 1/8 from -16 to 16 and a value, or one of the awkward values), or sixteen
// bytes a row of raw binary64 abscissa and value. Checks: exptrans emits its
// rows in order, each the row at its tau; every sum (those rows and three tau
// values anywhere on the grid) is bit for bit the window-testing reference
// sum; the run terminates (-timeout) with no sanitizer finding.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <quorvel-suite/exptransform/exptrans.h>

#include "tests/fuzz/reader_harness.h"
#include "tests/fuzz/table_values.h"

namespace exptransform = quorvel_suite::exptransform;

namespace {

using fuzz::awkward;
using fuzz::same;

constexpr int most_rows = 64;
constexpr double fwhm = 10.0;

void check_sum(const exptransform::transform_plan& plan, const std::vector<double>& w, const std::vector<double>& see,
               double wlo, double whi, int j, double got) {
  const double tau = exptransform::tau_at(j);
  const double expected = exptransform::trapezoid_sum(w.data(), see.data(), static_cast<int>(w.size()), wlo, whi, tau);
  if (!same(got, expected))
    fuzz::finding("tau row " + std::to_string(j) + " of " + std::to_string(w.size()) + " rows: " + std::to_string(got) +
                  " against the reference " + std::to_string(expected));
  if (!same(exptransform::trapezoid_sum(plan, tau), expected)) fuzz::finding("trapezoid_sum(plan) differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t how = data[0];
  const double wlo = how & 0x40 ? -5.0 : -8.0;
  const double whi = -wlo;
  const int ntau = 1 + (how & 7);
  int picks[3];
  for (int k = 0; k < 3; ++k) picks[k] = 1 + data[1 + k] * 4 % 1000;  // anywhere on the grid of 1000
  const std::uint8_t* p = data + 4;
  std::size_t left = size - 4;

  std::vector<double> w, see;
  if (how & 0x80) {
    for (; left >= 16 && w.size() < most_rows; p += 16, left -= 16) {
      double x, y;
      std::memcpy(&x, p, 8);
      std::memcpy(&y, p + 8, 8);
      w.push_back(x);
      see.push_back(y);
    }
  } else {
    for (; left >= 3 && w.size() < most_rows; p += 3, left -= 3) {
      w.push_back(static_cast<std::int8_t>(p[0]) / 8.0);
      const auto v = static_cast<std::int16_t>(p[1] << 8 | p[2]);
      see.push_back(p[1] == 0x80 ? awkward(p[2]) : v / 256.0);
    }
  }
  const int m = static_cast<int>(w.size());

  const exptransform::transform_plan plan = exptransform::plan_transform(w.data(), see.data(), m, wlo, whi, fwhm);
  int emitted = 0;
  exptransform::exptrans(
      w.data(), see.data(), m, wlo, whi, ntau, fwhm,
      [&](const exptransform::transform_row& row) {
        ++emitted;
        const exptransform::transform_row at = exptransform::transform_row_at(plan, emitted);
        if (!same(row.tau, exptransform::tau_at(emitted)) || !same(row.ft, at.ft) || !same(row.g, at.g) ||
            !same(row.gft, at.gft))
          fuzz::finding("row " + std::to_string(emitted) + " is not the row at its tau");
        check_sum(plan, w, see, wlo, whi, emitted, row.ft);
      },
      1);
  if (emitted != ntau) fuzz::finding(std::to_string(emitted) + " rows emitted, not " + std::to_string(ntau));
  for (const int j : picks)
    check_sum(plan, w, see, wlo, whi, j, exptransform::trapezoid_sum(plan, exptransform::tau_at(j)));
  return 0;
}
