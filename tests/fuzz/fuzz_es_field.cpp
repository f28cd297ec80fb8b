// Fuzz target: the ES field writer and the free-form writer's reals on
// arbitrary binary64 values (the input, 8 bytes a value; its binary32 halves
// too). Each value goes through the programs' two shapes, (3Es15.7) and
// (4Es19.10E3), and, when the input has 3 bytes over, a shape those bytes
// choose. A field must be the reference built from std::to_chars at the same
// precision (width, blanks on the left, sign of zero, exponent form, the
// NaN/Infinity texts, asterisks when it does not fit), and, parsed back, the
// decimal of d + 1 significant digits nearest to the value. A free-form real
// must read back to the same bits, in no more characters than the shortest
// scientific form, whose digits are the fewest that read back.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include <quorvel-suite/core/es_field.h>

#include "recordio/escape.h"
#include "recordio/write_free.h"
#include "tests/fuzz/reader_harness.h"

namespace core = quorvel_suite::core;
namespace recordio = quorvel_suite::recordio;

namespace {

struct shape {
  int w, d, e;
};

std::string describe(double x, const shape& s, const std::string& field) {
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, x);
  return "ES" + std::to_string(s.w) + "." + std::to_string(s.d) + (s.e > 0 ? "E" + std::to_string(s.e) : "") + " of " +
         std::string(b, r.ptr) + ": '" + recordio::escaped(field) + "'";
}

std::string right_justified(std::string_view text, int w) {
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + std::string(text);
}

// The field as it must be, from the correctly rounded digits of to_chars.
std::string reference(double x, const shape& s) {
  if (std::isnan(x)) return right_justified("NaN", s.w);
  if (std::isinf(x)) return right_justified(x > 0 ? "Infinity" : "-Infinity", s.w);
  std::string digits(static_cast<std::size_t>(s.d) + 32, '\0');
  const auto r =
      std::to_chars(digits.data(), digits.data() + digits.size(), std::fabs(x), std::chars_format::scientific, s.d);
  digits.resize(static_cast<std::size_t>(r.ptr - digits.data()));
  const std::size_t e_at = digits.find('e');
  std::string mantissa = digits.substr(0, e_at);
  if (s.d == 0) mantissa += '.';
  const char sign = digits[e_at + 1];
  std::string k = digits.substr(e_at + 2);  // at least two digits
  while (k.size() > 1 && k[0] == '0') k.erase(0, 1);
  const auto zeros = [&](std::size_t width) { return std::string(width > k.size() ? width - k.size() : 0, '0'); };
  std::string exponent;
  if (s.e > 0) {
    if (static_cast<int>(k.size()) > s.e) return std::string(static_cast<std::size_t>(s.w), '*');
    exponent = std::string("E") + sign + zeros(static_cast<std::size_t>(s.e)) + k;
  } else if (k.size() <= 2) {
    exponent = std::string("E") + sign + zeros(2) + k;
  } else {
    exponent = std::string(1, sign) + k;  // three digits, no letter
  }
  return right_justified((std::signbit(x) ? "-" : "") + mantissa + exponent, s.w);
}

// Parses a field back as the decimal it shows (the letterless exponent form
// too) and checks that it is the nearest decimal of d + 1 significant digits,
// computed in long double apart from to_chars.
void check_round_trip(double x, const shape& s, const std::string& field) {
  const std::size_t start = field.find_first_not_of(' ');
  std::string text = field.substr(start);
  std::size_t exp_at = text.find('E');
  if (exp_at == std::string::npos) {
    exp_at = text.find_first_of("+-", 1);
    text.insert(exp_at, 1, 'E');
  }
  long double shown = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), shown);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    fuzz::finding("unreadable field " + describe(x, s, field));
  if (std::signbit(shown) != std::signbit(x)) fuzz::finding("the sign is lost in " + describe(x, s, field));
  const int k = std::atoi(text.c_str() + exp_at + 1);
  // One unit in the last shown place, 10^(k - d).
  const std::string unit_text = "1e" + std::to_string(k - s.d);
  long double unit = 0;
  std::from_chars(unit_text.data(), unit_text.data() + unit_text.size(), unit);
  const long double off = std::fabs(shown - static_cast<long double>(x));
  // Parsing to long double errs by up to 2^-64 of the value itself.
  if (off > unit * 0.5000000001L + std::fabs(static_cast<long double>(x)) * 0x1p-62L)
    fuzz::finding("not the nearest decimal: " + describe(x, s, field));
  const char lead = text[text[0] == '-' ? 1 : 0];
  if ((x == 0) != (lead == '0')) fuzz::finding("a leading zero digit in " + describe(x, s, field));
}

void check_field(double x, const shape& s) {
  std::string field = "prefix";
  core::append_es(field, x, s.w, s.d, s.e);
  if (field.rfind("prefix", 0) != 0) fuzz::finding("append_es changed what was there before");
  field.erase(0, 6);
  const std::string expected = reference(x, s);
  if (field != expected) fuzz::finding(describe(x, s, field) + ", not '" + expected + "'");
  if (std::isfinite(x) && field[0] != '*') check_round_trip(x, s, field);
}

// The number of significant digits of a decimal in to_chars' shortest form.
int significant_digits(std::string_view text) {
  int n = 0;
  bool leading = true;
  for (const char c : text) {
    if (c == 'e') break;
    if (c < '0' || c > '9') continue;
    if (c != '0') leading = false;
    if (!leading) ++n;
  }
  return n;
}

template <class T>
void check_free_form(T x) {
  std::string text;
  recordio::append_real(text, x);
  const auto fail = [&](const char* why) {
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, static_cast<double>(x), std::chars_format::hex);
    fuzz::finding(std::string("free-form real '") + recordio::escaped(text) + "' of 0x" + std::string(b, r.ptr) +
                  (sizeof(T) == 4 ? " (binary32)" : "") + ": " + why);
  };
  if (std::isnan(x)) {
    if (text != "NaN") fail("not NaN");
    return;
  }
  if (std::isinf(x)) {
    if (text != (x > 0 ? "Infinity" : "-Infinity")) fail("not the text of an infinity");
    return;
  }
  T back = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) fail("does not read back");
  if (std::memcmp(&back, &x, sizeof x) != 0) fail("reads back to other bits");
  // Shortest: no longer than the shortest scientific form, whose digits are
  // the fewest that read back (the nearest decimal of one digit fewer does not).
  char sci[64];
  const auto sci_end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
  if (text.size() > static_cast<std::size_t>(sci_end - sci)) fail("longer than the shortest scientific form");
  const int p = significant_digits(std::string_view(sci, static_cast<std::size_t>(sci_end - sci)));
  if (p > 1) {
    char shorter[64];
    const auto s = std::to_chars(shorter, shorter + sizeof shorter, x, std::chars_format::scientific, p - 2);
    T y = 0;
    std::from_chars(shorter, s.ptr, y);
    if (y == x) fail("a decimal of fewer digits reads back too");
  }
}

constexpr shape quorvel_rows{15, 7, 0};  // (3Es15.7)
constexpr shape wide_rows{19, 10, 3};    // (4Es19.10E3)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t values = size / 8;
  const std::size_t over = size % 8;
  const bool own_shape = over >= 3;
  const shape chosen = own_shape ? shape{1 + data[size - 3] % 40, data[size - 2] % 30, data[size - 1] % 5} : shape{};
  for (std::size_t i = 0; i < values; ++i) {
    double x;
    std::memcpy(&x, data + 8 * i, sizeof x);
    check_field(x, quorvel_rows);
    check_field(x, wide_rows);
    if (own_shape) check_field(x, chosen);
    check_free_form(x);
    float halves[2];
    std::memcpy(halves, data + 8 * i, sizeof halves);
    check_free_form(halves[0]);
    check_free_form(halves[1]);
    check_field(static_cast<double>(halves[0]), quorvel_rows);
  }
  return 0;
}
