// The exponential transform kernel run in-process, on any grid, its rows laid
// out as the drivers write them ("(4Es19.10E3)": four ES fields of width 19, 10 digits,
// a three-digit exponent), one record per row.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvel-suite/core/es_field.h>
#include <quorvel-suite/exptransform/exptrans.h>

namespace core = quorvel_suite::core;
namespace exptransform = quorvel_suite::exptransform;

namespace probe {

inline std::string transform_record(const exptransform::transform_row& r) {
  std::string out;
  for (double x : {r.tau, r.ft, r.g, r.gft}) core::append_es(out, x, 19, 10, 3);
  return out;
}

// The rows of the transform of (w, see) over [wlo, whi] on `grid` with
// resolution width `fwhm`, one record each, as tolvane and marlith print
// them, computed on `threads` threads; checks that they arrive in tau order.
inline std::string transform_text(const std::vector<double>& w, const std::vector<double>& see, double wlo, double whi,
                                  const exptransform::tau_grid& grid, double fwhm, int threads = 1) {
  const int m = static_cast<int>(w.size());
  std::string text;
  int j = 0;
  exptransform::exptrans(
      w.data(), see.data(), m, wlo, whi, grid, fwhm,
      [&](const exptransform::transform_row& r) {
        ++j;
        EXPECT_EQ(r.tau, exptransform::tau_at(grid, j)) << "row " << j << " out of order";
        text += transform_record(r) + "\n";
      },
      threads);
  EXPECT_EQ(j, grid.count);
  return text;
}

// The 1000 rows of the default grid over [wlo, -wlo] with fwhm 10.
inline std::string transform_text(const std::vector<double>& w, const std::vector<double>& see, double wlo,
                                  int threads = 1) {
  return transform_text(w, see, wlo, -wlo, exptransform::tau_grid{}, 10.0, threads);
}

}  // namespace probe
