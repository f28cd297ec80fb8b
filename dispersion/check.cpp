/*
 * Judges quadrature values against exact ones pole by pole and words the outcome. check_poles
 * derives the scale from the exact values and hands over to check_poles_on_scale, which collects
 * the indices that pole_off rejects, sorts them, and only then builds the lines and the summary
 * from that order. The two text functions at the end compare nothing; they format counts and
 * values their caller has already found.
 */
#include <quorvel-suite/dispersion/check.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <quorvel-suite/core/es_field.h>

namespace quorvel_suite::dispersion {

namespace {

constexpr int field_width = 15;
constexpr int field_digits = 7;

// The ES field of a line without its leading blanks.
std::string es_text(double v) {
  std::string s;
  core::append_es(s, v, field_width, field_digits, 0);
  return s.substr(s.find_first_not_of(' '));
}

// The shortest decimal text that reads back as v.
std::string shortest(double v) {
  char buf[32];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out;
  // to_chars writes no terminating null, hence the end taken from done.ptr.
  const auto done = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, done.ptr);
}

// The bound of the check in words.
std::string scale_text(double factor, double scale) {
  return shortest(factor) + "*(S+|exact|), S = " + es_text(scale) + " the largest |exact|";
}

}  // namespace

double check_scale(std::span<const double> x) {
  double s = 0.0;
  // An infinite scale would make every bound infinite, and no finite difference could exceed it.
  for (const double& v : x)
    if (std::isfinite(v) && std::fabs(v) > s) s = std::fabs(v);
  return s;
}

bool pole_off(double q, double x, double factor, double scale) {
  // Must come first, since a comparison with NaN is false and would pass a lone NaN as agreement.
  if (std::isnan(q) != std::isnan(x)) return true;
  // With q = 1.003, x = 1, scale = 1 and factor = 0.001, the difference 0.003 exceeds the bound
  // 0.002, so the pole is off.
  return std::fabs(q - x) > factor * (scale + std::fabs(x));
}

check_report check_poles(std::span<const double> w, std::span<const double> q, std::span<const double> x,
                         double factor) {
  const std::size_t n = std::min({w.size(), q.size(), x.size()});
  // Values of x past the common length are not compared, so they must not raise the scale either.
  return check_poles_on_scale(w, q, x, factor, check_scale(x.first(n)));
}

check_report check_poles_on_scale(std::span<const double> w, std::span<const double> q, std::span<const double> x,
                                  double factor, double scale) {
  check_report report;
  report.poles = std::min({w.size(), q.size(), x.size()});
  report.scale = scale;
  auto off = [&](std::size_t i) { return std::fabs(q[i] - x[i]); };
  for (std::size_t i = 0; i < report.poles; ++i)
    if (pole_off(q[i], x[i], factor, scale)) report.worst.push_back(i);
  // Largest |q - x| first, a NaN difference before all; stable, so ties keep
  // pole order.
  std::stable_sort(report.worst.begin(), report.worst.end(), [&](std::size_t i, std::size_t j) {
    // Without this test a NaN would compare equivalent to every number, which breaks the strict
    // weak ordering stable_sort requires.
    if (std::isnan(off(i)) != std::isnan(off(j))) return std::isnan(off(i));
    return off(i) > off(j);
  });

  for (const std::size_t i : report.worst) {
    std::string line;
    for (const double v : {w[i], q[i], x[i], q[i] - x[i]}) core::append_es(line, v, field_width, field_digits, 0);
    report.lines.push_back(std::move(line));
  }

  report.summary = std::to_string(report.worst.size()) + " of " + std::to_string(report.poles) +
                   (report.poles == 1 ? " pole" : " poles") + " off the exact value by more than " +
                   scale_text(factor, scale);
  if (!report.worst.empty()) {
    const std::size_t i = report.worst.front();
    report.summary += "; largest difference " + es_text(off(i)) + " at w = " + es_text(w[i]);
  }
  return report;
}

std::string off_poles_text(std::int64_t off, std::int64_t poles, double scale, double w, double q, double x) {
  // The noun follows poles and the verb follows off: "1 of 6000 poles printed differs".
  return std::to_string(off) + " of " + std::to_string(poles) + (poles == 1 ? " pole" : " poles") + " printed" +
         (off == 1 ? " differs" : " differ") + " from the exact transform of the interpolated table by more than " +
         scale_text(check_factor, scale) + "; the worst at w = " + es_text(w) + ": " + es_text(q) +
         " against the exact " + es_text(x);
}

std::string overflow_text(std::int64_t overflows, std::int64_t printed) {
  return "the exact transform of the interpolated table overflows at " + std::to_string(overflows) + " of the " +
         std::to_string(printed) +
         " poles printed (χ'' too large for sums in double precision), so the quadrature's values there cannot be "
         "checked: scale χ'' down";
}

}  // namespace quorvel_suite::dispersion
