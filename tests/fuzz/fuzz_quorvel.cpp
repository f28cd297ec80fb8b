// Fuzz target: quorvel's poles on small tables built from the input, both the
// adaptive quadrature (rcauch with the pole integrand, as the program calls
// it) and the exact transform. The first byte chooses how the rest reads:
// three bytes a row (a frequency step of 0 to 255/16, so steps and repeated
// rows occur, optionally going down, and a value or one of the awkward values),
// or sixteen bytes a row of raw binary64 frequency and value. The next three
// bytes are poles: k/16 - 8, or an end of the range for 0 and 255.
// Checks: every pole terminates (-timeout) with no sanitizer finding; a cut
// pole ends its events with the stop or failure that cut it; the same pole
// twice gives the same bits and events; the bucket lookup gives the
// bisection's row at each pole and its mirror; the exact value at an end of
// the range is -0 with its event, and a pole on a jump gives an infinity.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dispersion/diagnostics.h"
#include "dispersion/exact.h"
#include "dispersion/principal.h"
#include "dispersion/quadrature_pole.h"
#include "tests/fuzz/reader_harness.h"
#include "tests/fuzz/table_values.h"

namespace {

using fuzz::awkward;
using fuzz::same;

constexpr int most_rows = 24;
constexpr double accuracy = 0.001;

bool same_events(const dispersion::diagnostics& a, const dispersion::diagnostics& b) {
  if (a.cut != b.cut || a.out_of_memory != b.out_of_memory || a.events.size() != b.events.size()) return false;
  for (std::size_t k = 0; k < a.events.size(); ++k) {
    const auto& x = a.events[k];
    const auto& y = b.events[k];
    if (x.kind != y.kind || !same(x.v1, y.v1) || !same(x.v2, y.v2) || !same(x.v3, y.v3) || x.message != y.message)
      return false;
  }
  return true;
}

void check_lookup(const dispersion::spectrum& table, double x) {
  x = std::fabs(x);
  std::int32_t j = 0;
  dispersion::locate(table.ws, table.anz, x, j);
  if (table.bracket(x) != j)
    fuzz::finding("the lookup of " + std::to_string(x) + " gives row " + std::to_string(table.bracket(x)) +
                  ", the bisection row " + std::to_string(j));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t how = data[0];
  const std::uint8_t* p = data + 4;
  std::size_t left = size - 4;

  std::vector<double> ws, impir;
  if (how & 0x80) {
    for (; left >= 16 && ws.size() < most_rows; p += 16, left -= 16) {
      double x, y;
      std::memcpy(&x, p, 8);
      std::memcpy(&y, p + 8, 8);
      ws.push_back(x);
      impir.push_back(y);
    }
  } else {
    double x = (how & 0x0f) / 16.0;
    for (; left >= 3 && ws.size() < most_rows; p += 3, left -= 3) {
      const double step = p[0] / 16.0;
      x = (how & 0x40) && (p[0] & 1) ? x - step : x + step;
      ws.push_back(x);
      const auto v = static_cast<std::int16_t>(p[1] << 8 | p[2]);
      impir.push_back(p[1] == 0x80 ? awkward(p[2]) : v / 256.0);
    }
  }
  const auto anz = static_cast<std::int32_t>(ws.size());
  if (anz < 2) return 0;  // the program refuses such a table before any pole

  const dispersion::spectrum table(ws.data(), impir.data(), anz);
  const double top = ws[anz - 1];
  const dispersion::table_check fault = dispersion::check_exact_table(ws.data(), anz);
  const dispersion::exact_table exact = dispersion::prepare_exact(ws.data(), impir.data(), anz);

  for (int k = 1; k <= 3; ++k) {
    const std::uint8_t b = data[k];
    const double w = b == 0 ? -top : b == 255 ? top : b / 16.0 - 8.0;
    check_lookup(table, w);

    const dispersion::pole_result once = dispersion::quadrature_pole(table, w, accuracy);
    const dispersion::pole_result again = dispersion::quadrature_pole(table, w, accuracy);
    if (!same(once.r, again.r) || !same_events(once.d, again.d))
      fuzz::finding("the pole " + std::to_string(w) + " gives two different results");
    if (once.d.cut && !once.d.out_of_memory) {
      const auto& events = once.d.events;
      if (events.empty() || (events.back().kind != dispersion::event_kind::polint_stop &&
                             events.back().kind != dispersion::event_kind::polint_failure))
        fuzz::finding("a cut pole does not end with its stop or failure");
    }

    if (fault.fault != dispersion::table_fault::none) continue;  // refused by --exact and --check
    const dispersion::exact_value x = dispersion::exact_pole(exact, w);
    if ((w == top || w == -top) && (x.event != dispersion::exact_event::end_point || !same(x.value, -0.0)))
      fuzz::finding("the exact value at an end of the range is not -0 with its event");
    if (x.event == dispersion::exact_event::on_jump && !std::isinf(x.value) && !std::isnan(x.value))
      fuzz::finding("a pole on a jump gives the finite value " + std::to_string(x.value));
    if (!same(x.value, dispersion::exact_pole(exact, w).value))
      fuzz::finding("the exact value at " + std::to_string(w) + " differs between two calls");
  }
  return 0;
}
