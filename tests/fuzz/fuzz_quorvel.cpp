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
// The exact values at many poles at once (those three, every row and its
// mirror, and the midpoints), summed by the tree with leaves of one node and
// of the default size, on one thread and on three: exact_pole's events, its
// very values at an end, on a jump and where they are not finite, the same
// bits for both thread counts, and elsewhere the long-double node sum to
// within 1e-12 of the largest sum of the magnitudes of its terms, or twice
// the error of exact_pole.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <quorvel-suite/dispersion/diagnostics.h>
#include <quorvel-suite/dispersion/exact.h>
#include <quorvel-suite/dispersion/principal.h>
#include <quorvel-suite/dispersion/quadrature_pole.h>

#include "tests/fuzz/reader_harness.h"
#include "tests/fuzz/table_values.h"

namespace dispersion = quorvel_suite::dispersion;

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

std::string real(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// The node sum of exact_pole in long double at w, and the largest sum of the
// magnitudes of its terms seen so far in `scale`.
long double long_double_value(const dispersion::exact_table& t, double wd, long double& scale) {
  const long double w = wd;
  long double sum = 0.0L, size = std::fabs(static_cast<long double>(t.slope_sum));
  auto add = [&](long double z, long double b, long double j) {
    const long double d1 = w - z, d2 = w + z;
    const long double l1 = std::log(std::fabs(d1)), l2 = std::log(std::fabs(d2));
    const long double tj = j != 0.0L ? j * (l1 + l2) : 0.0L;
    const long double tb = b * ((d1 == 0.0L ? 0.0L : d1 * l1) - (d2 == 0.0L ? 0.0L : d2 * l2));
    sum += tj + tb;
    size += std::fabs(tj) + std::fabs(tb);
  };
  for (std::size_t k = 0; k < t.kink_z.size(); ++k) add(t.kink_z[k], t.kink_b[k], 0.0L);
  for (std::size_t k = 0; k < t.jump_z.size(); ++k) add(t.jump_z[k], t.jump_b[k], t.jump_j[k]);
  if (std::isfinite(size)) scale = std::max(scale, size);
  return -((sum - static_cast<long double>(t.slope_sum)) / 3.141592653589793L);
}

void check_many_poles(const dispersion::exact_table& exact, const std::vector<double>& ws, std::vector<double> poles) {
  for (std::size_t k = 0; k < ws.size(); ++k) {
    poles.push_back(ws[k]);
    poles.push_back(-ws[k]);
    if (k > 0) poles.push_back(ws[k - 1] + 0.5 * (ws[k] - ws[k - 1]));
  }
  std::vector<dispersion::exact_value> direct;
  std::vector<long double> reference;
  long double scale = 0.0L;
  double direct_error = 0.0;
  for (const double w : poles) {
    direct.push_back(dispersion::exact_pole(exact, w));
    reference.push_back(long_double_value(exact, w, scale));
    if (direct.back().event == dispersion::exact_event::none && std::isfinite(direct.back().value))
      direct_error = std::max(direct_error, static_cast<double>(std::fabs(direct.back().value - reference.back())));
  }
  const double bound = std::max(static_cast<double>(1e-12L * scale), 2.0 * direct_error) + 1e-300;
  for (const std::int32_t leaf : {1, 0}) {
    dispersion::exact_options options;
    options.method = dispersion::exact_method::tree;
    options.leaf = leaf;
    const std::vector<dispersion::exact_value> one = dispersion::exact_poles(exact, poles, options);
    options.threads = 3;
    const std::vector<dispersion::exact_value> three = dispersion::exact_poles(exact, poles, options);
    for (std::size_t i = 0; i < poles.size(); ++i) {
      const std::string at = " at " + real(poles[i]) + " (leaf " + std::to_string(leaf) + ")";
      if (!same(one[i].value, three[i].value)) fuzz::finding("the tree's value differs between thread counts" + at);
      if (one[i].event != direct[i].event) fuzz::finding("the tree's event is not exact_pole's" + at);
      if (direct[i].event != dispersion::exact_event::none || !std::isfinite(direct[i].value)) {
        if (!same(one[i].value, direct[i].value)) fuzz::finding("the tree's value is not exact_pole's" + at);
        continue;
      }
      const double error = static_cast<double>(std::fabs(one[i].value - reference[i]));
      if (!(error <= bound))
        fuzz::finding("the tree's value " + real(one[i].value) + " is off by " + real(error) + " (bound " +
                      real(bound) + ", exact_pole " + real(direct[i].value) + ")" + at);
    }
  }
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

  std::vector<double> poles;
  for (int k = 1; k <= 3; ++k) {
    const std::uint8_t b = data[k];
    const double w = b == 0 ? -top : b == 255 ? top : b / 16.0 - 8.0;
    poles.push_back(w);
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
  if (fault.fault == dispersion::table_fault::none) check_many_poles(exact, ws, poles);
  return 0;
}
