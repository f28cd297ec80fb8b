#include <quorvel-suite/core/es_field.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace quorvel_suite::core {

namespace {

void append_right_justified(std::string& out, std::string_view text, int w) {
  const auto width = static_cast<std::size_t>(w);
  if (text.size() > width) {
    out.append(width, '*');
  } else {
    out.append(width - text.size(), ' ');
    out.append(text);
  }
}

int decimal_digits(int k) {
  int n = 1;
  while (k >= 10) {
    k /= 10;
    ++n;
  }
  return n;
}

// The decimal digits of |x| rounded to d places, as to_chars gives them:
// the exact binary value rounded to nearest, ties to even, with the carry into
// the exponent already done; zero gives 0.000e+00.
struct es_digits {
  char lead;                     // the digit before the point
  std::string_view after_point;  // the d digits after it
  char k_sign;                   // the sign of the exponent
  int k;                         // its magnitude
};

// The digits of |x| in buf[0, size), which holds at least d + 16 characters.
es_digits scientific_digits(double x, int d, char* buf, std::size_t size) {
  // "m.mmm" "e" sign exponent (no point when d == 0).
  const auto done = std::to_chars(buf, buf + size, std::fabs(x), std::chars_format::scientific, d);
  const std::string_view digits(buf, static_cast<std::size_t>(done.ptr - buf));
  const std::size_t e_at = digits.find('e');
  es_digits r{};
  r.lead = digits[0];
  r.after_point = d > 0 ? digits.substr(2, e_at - 2) : std::string_view();
  r.k_sign = digits[e_at + 1];
  std::from_chars(digits.data() + e_at + 2, digits.data() + digits.size(), r.k);
  return r;
}

// How the exponent k is written for an exponent width e (0: the default
// shapes): `width` digits, `length` characters with the letter (if any) and
// the sign; fits is false when it cannot be written at all.
struct exponent_shape {
  bool fits = true;
  int width = 0;
  int length = 0;
  bool letter = true;
};

exponent_shape shape_of_exponent(int e, int k, int k_digits) {
  exponent_shape s;
  if (e > 0) {
    if (k_digits > e) {
      s.fits = false;
      return s;
    }
    s.width = e;
    s.length = 2 + e;
  } else if (k <= 99) {
    s.width = 2;
    s.length = 4;
  } else if (k <= 999) {
    s.width = 3;
    s.length = 4;
    s.letter = false;
  } else {
    s.fits = false;
  }
  return s;
}

}  // namespace

void append_es(std::string& out, double x, int w, int d, int e) {
  if (w <= 0) return;
  if (d < 0) d = 0;
  if (std::isnan(x)) return append_right_justified(out, "NaN", w);
  if (std::isinf(x)) return append_right_justified(out, x > 0 ? "Infinity" : "-Infinity", w);

  char small[128];
  std::string large;
  char* buf = small;
  std::size_t size = sizeof small;
  if (static_cast<std::size_t>(d) + 16 > size) {
    large.resize(static_cast<std::size_t>(d) + 16);
    buf = large.data();
    size = large.size();
  }
  const es_digits digits = scientific_digits(x, d, buf, size);
  const int k_digits = decimal_digits(digits.k);
  const exponent_shape exponent = shape_of_exponent(e, digits.k, k_digits);
  if (!exponent.fits) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }

  const bool negative = std::signbit(x);
  const int length = (negative ? 1 : 0) + 2 + d + exponent.length;
  if (length > w) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  out.append(static_cast<std::size_t>(w - length), ' ');
  if (negative) out += '-';
  out += digits.lead;
  out += '.';
  out.append(digits.after_point);
  if (exponent.letter) out += 'E';
  out += digits.k_sign;
  out.append(static_cast<std::size_t>(exponent.width - k_digits), '0');
  char k_text[12];
  const auto k_end = std::to_chars(k_text, k_text + sizeof k_text, digits.k).ptr;
  out.append(k_text, k_end);
}

}  // namespace quorvel_suite::core
