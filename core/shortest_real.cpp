/*
 * Spells out NaN and the infinities and leaves finite values to std::to_chars.
 */
#include <quorvel-suite/core/shortest_real.h>

#include <charconv>
#include <cmath>

namespace quorvel_suite::core {

namespace {

// T stays float for a float: widened to double, 0.1f would come out as 0.10000000149011612, not
// 0.1.
template <class T>
void append_digits(std::string& out, T x) {
  if (std::isnan(x)) {
    out += "NaN";
  } else if (std::isinf(x)) {
    out += x > 0 ? "Infinity" : "-Infinity";
  } else {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, r.ptr);
  }
}

}  // namespace

void append_shortest(std::string& out, double x) { append_digits(out, x); }
void append_shortest(std::string& out, float x) { append_digits(out, x); }

}  // namespace quorvel_suite::core
