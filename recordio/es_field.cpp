#include "recordio/es_field.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "recordio/unit_table.h"
#include "recordio/units.h"
#include "recordio/write_free.h"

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
  if (w <= 0) return;
  if (d < 0) d = 0;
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
  out.append(static_cast<std::size_t>(exponent_width - k_digits), '0');
  char k_text[12];
  const auto k_end = std::to_chars(k_text, k_text + sizeof k_text, k).ptr;
  out.append(k_text, k_end);
}

namespace {

// A format string taken apart: r ES fields of width w, d digits and exponent
// width e (0: the default shapes), or one blank and a literal text.
struct layout {
  bool is_text = false;
  int r = 0, w = 0, d = 0, e = 0;
  std::string text;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads an unsigned integer at `p`; false when there is none.
bool number_at(std::string_view f, std::size_t& p, int& value) {
  if (p >= f.size() || f[p] < '0' || f[p] > '9') return false;
  const auto r = std::from_chars(f.data() + p, f.data() + f.size(), value);
  if (r.ec != std::errc()) return false;
  p = static_cast<std::size_t>(r.ptr - f.data());
  return true;
}

bool parse_numeric(std::string_view f, layout& out) {
  std::size_t p = 1;
  out.r = 1;
  if (p < f.size() && f[p] >= '0' && f[p] <= '9' && !number_at(f, p, out.r)) return false;
  if (p + 2 > f.size() || lower(f[p]) != 'e' || lower(f[p + 1]) != 's') return false;
  p += 2;
  if (!number_at(f, p, out.w) || p >= f.size() || f[p] != '.') return false;
  ++p;
  if (!number_at(f, p, out.d)) return false;
  out.e = 0;
  if (p < f.size() && lower(f[p]) == 'e') {
    ++p;
    if (!number_at(f, p, out.e) || out.e == 0) return false;
  }
  return p + 1 == f.size() && f[p] == ')' && out.r > 0 && out.w > 0;
}

bool parse_text(std::string_view f, layout& out) {
  if (f.size() < 7 || f[1] != '1' || lower(f[2]) != 'x' || f[3] != ',' || f[4] != '\'') return false;
  out.text.clear();
  std::size_t p = 5;
  for (;;) {
    if (p >= f.size()) return false;
    if (f[p] == '\'') {
      if (p + 1 < f.size() && f[p + 1] == '\'') {
        out.text += '\'';
        p += 2;
        continue;
      }
      break;
    }
    out.text += f[p++];
  }
  out.is_text = true;
  return p + 2 == f.size() && f[p + 1] == ')';
}

const layout& layout_of(std::string_view format) {
  // The programs write every row under the same format: take it apart once.
  static std::string last_format;
  static layout last;
  static bool have_last = false;
  if (have_last && format == last_format) return last;
  layout parsed;
  const bool ok = format.size() >= 2 && format.front() == '(' &&
                  (parse_numeric(format, parsed) || parse_text(format, parsed));
  if (!ok) fail_run("unsupported format " + std::string(format));
  last = std::move(parsed);
  last_format = std::string(format);
  have_last = true;
  return last;
}

}  // namespace

void write_formatted(int unit, std::string_view format, std::initializer_list<double> values) {
  const layout& f = layout_of(format);
  std::string record;
  if (f.is_text) {
    record.reserve(1 + f.text.size() + 25 * values.size());
    record += ' ';
    record += f.text;
    for (const double x : values) {
      record += ' ';
      append_real(record, x);
    }
  } else {
    if (values.size() != static_cast<std::size_t>(f.r))
      fail_run("format " + std::string(format) + " takes " + std::to_string(f.r) + " values, not " +
               std::to_string(values.size()));
    record.reserve(static_cast<std::size_t>(f.r) * static_cast<std::size_t>(f.w) + 1);
    for (const double x : values) append_es(record, x, f.w, f.d, f.e);
  }
  detail::write_record(unit, record);
}

}  // namespace recordio
