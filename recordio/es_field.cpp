/*
 * Formats a double as a right-justified scientific field by appending to the caller's string. NaN
 * and infinities become words; other values go through to_chars, whose text is split into digits
 * and exponent and reassembled. A positive width always adds exactly that many characters,
 * asterisks when the value does not fit.
 */
#include "recordio/es_field.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace recordio {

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

// Counts the digits of a non-negative k; 0 counts as one digit.
int decimal_digits(int k) {
  int n = 1;
  while (k >= 10) {
    k /= 10;
    ++n;
  }
  return n;
}

}  // namespace

void append_es(std::string& out, double x, int w, int d, int e) {
  // A negative width would turn into a huge count in the casts to size_t below.
  if (w <= 0) return;
  if (d < 0) d = 0;
  // NaN and infinity must leave here: their to_chars text has no exponent to split at.
  if (std::isnan(x)) return append_right_justified(out, "NaN", w);
  if (std::isinf(x)) return append_right_justified(out, x > 0 ? "Infinity" : "-Infinity", w);

  // to_chars gives the digits of the exact binary value rounded to d places,
  // ties to even, with the carry into the exponent already done:
  // "m.mmm" "e" sign exponent (no point when d == 0); zero gives 0.000e+00.
  char small[128];
  std::string large;
  char* buf = small;
  std::size_t size = sizeof small;
  if (static_cast<std::size_t>(d) + 16 > size) {
    large.resize(static_cast<std::size_t>(d) + 16);
    buf = large.data();
    size = large.size();
  }
  const auto done = std::to_chars(buf, buf + size, std::fabs(x), std::chars_format::scientific, d);
  const std::string_view digits(buf, static_cast<std::size_t>(done.ptr - buf));
  const std::size_t e_at = digits.find('e');
  const char lead = digits[0];
  const std::string_view after_point = d > 0 ? digits.substr(2, e_at - 2) : std::string_view();
  const char k_sign = digits[e_at + 1];
  int k = 0;
  // Starts after the sign, since from_chars rejects a plus; k is the exponent's magnitude.
  std::from_chars(digits.data() + e_at + 2, digits.data() + digits.size(), k);

  const int k_digits = decimal_digits(k);
  int exponent_length = 0;  // the letter (if any), the sign and the digits
  int exponent_width = 0;
  bool letter = true;
  if (e > 0) {
    if (k_digits > e) {
      out.append(static_cast<std::size_t>(w), '*');
      return;
    }
    exponent_width = e;
    exponent_length = 2 + e;
  } else if (k <= 99) {
    exponent_width = 2;
    exponent_length = 4;
  } else if (k <= 999) {
    exponent_width = 3;
    exponent_length = 4;
    letter = false;
  } else {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }

  const bool negative = std::signbit(x);
  // The 2 is the leading digit and the point. With w=12, d=3, e=0, -1234.5 takes 1+2+3+4 = 10,
  // giving two blanks and -1.234E+03.
  const int length = (negative ? 1 : 0) + 2 + d + exponent_length;
  if (length > w) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  out.append(static_cast<std::size_t>(w - length), ' ');
  if (negative) out += '-';
  out += lead;
  out += '.';
  out.append(after_point);
  if (letter) out += 'E';
  out += k_sign;
  // Never negative: the cases above ensure k_digits fits exponent_width.
  out.append(static_cast<std::size_t>(exponent_width - k_digits), '0');
  char k_text[12];
  const auto k_end = std::to_chars(k_text, k_text + sizeof k_text, k).ptr;
  out.append(k_text, k_end);
}

}  // namespace recordio
