// A program of a user of the installed kernel libraries: the exponential
// transform of a small triangle spectrum on two threads, and the exact
// Kramers-Kronig values of a tiny table at three poles, printed as
// fixed-width fields.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <quorvel-suite/core/es_field.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/exptransform/exptrans.h>

namespace core = quorvel_suite::core;
namespace dispersion = quorvel_suite::dispersion;
namespace exptransform = quorvel_suite::exptransform;

int main() {
  std::string out;
  auto field = [&](double x) { core::append_es(out, x, 19, 10, 3); };

  // S(w) = 1 - |w| on w = -1, -7/8, ..., 1: F(tau) = 2 (cosh tau - 1) / tau^2
  // up to the trapezoid rule's error.
  std::vector<double> w, s;
  for (int i = -8; i <= 8; ++i) {
    w.push_back(i / 8.0);
    s.push_back(1.0 - std::abs(i) / 8.0);
  }
  const exptransform::tau_grid grid{.step = 0.5, .offset = 0.0, .count = 4};
  exptransform::exptrans(
      w.data(), s.data(), static_cast<int>(w.size()), -1.0, 1.0, grid, 10.0,
      [&](const exptransform::transform_row& row) {
        field(row.tau);
        field(row.ft);
        field(row.g);
        field(row.gft);
        out += '\n';
      },
      2);

  // impir a triangle on ws = 0, 0.5, ..., 2 (odd in x beyond the table).
  const std::vector<double> ws{0.0, 0.5, 1.0, 1.5, 2.0};
  const std::vector<double> impir{0.0, 0.5, 1.0, 0.5, 0.0};
  const auto anz = static_cast<std::int32_t>(ws.size());
  if (dispersion::check_exact_table(ws.data(), anz).fault != dispersion::table_fault::none) return 1;
  const dispersion::exact_table table = dispersion::prepare_exact(ws.data(), impir.data(), anz);
  const std::vector<double> poles{-1.0, 0.25, 1.25};
  const std::vector<dispersion::exact_value> values = dispersion::exact_poles(table, poles);
  for (std::size_t k = 0; k < poles.size(); ++k) {
    field(poles[k]);
    field(values[k].value);
    out += '\n';
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}
