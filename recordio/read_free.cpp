#include "recordio/read_free.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace recordio {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool same_letters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Checks that `text` is a real value (optional sign; digits with at most one
// point; an exponent after E, D or Q, or after a bare sign; or Inf, Infinity,
// NaN) and converts it to the nearest T, ties to even. False when malformed.
template <class T>
bool convert_real(std::string_view text, T& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view word = text.substr(i);
  if (same_letters(word, "inf") || same_letters(word, "infinity")) {
    value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (same_letters(word, "nan")) {
    value = std::copysign(std::numeric_limits<T>::quiet_NaN(), negative ? T(-1) : T(1));
    return true;
  }

  // The same number in the form that from_chars takes: [-]digits[.digits]e[-]digits.
  // It is never longer than the text plus one character.
  char small[64];
  std::string large;
  char* const normal = n + 1 <= sizeof small ? small : (large.resize(n + 1), large.data());
  std::size_t length = 0;
  if (negative) normal[length++] = '-';
  std::size_t digits = 0;
  std::size_t integer_digits = 0;
  long long first_significant = -1;  // index among the digits
  bool point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      if (c != '0' && first_significant < 0) first_significant = static_cast<long long>(digits);
      ++digits;
      if (!point) ++integer_digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    normal[length++] = c;
  }
  if (digits == 0) return false;

  long long exponent = 0;  // saturated far outside every representable range
  if (i < n) {
    const char c = text[i];
    const bool letter = c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
    if (!letter && c != '+' && c != '-') return false;
    if (letter) ++i;
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    normal[length++] = 'e';
    if (exponent_negative) normal[length++] = '-';
    const std::size_t start = i;
    for (; i < n && is_digit(text[i]); ++i) {
      normal[length++] = text[i];
      if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == start || i != n) return false;
    if (exponent_negative) exponent = -exponent;
  }

  const auto result = std::from_chars(normal, normal + length, value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here: the nearest value is an infinity
    // or a zero, decided by the power of ten of the first significant digit.
    const long long power = static_cast<long long>(integer_digits) - 1 - first_significant + exponent;
    const T magnitude = power > 0 ? std::numeric_limits<T>::infinity() : T(0);
    value = negative ? -magnitude : magnitude;
    return true;
  }
  return result.ec == std::errc() && result.ptr == normal + length;
}

// The reader's place in the unit's text: the current record [start, end)
// without its line end, the offset of the record after it, and its number.
struct cursor {
  const std::string* data = nullptr;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
  std::size_t at = 0;
  long long record = 0;
};

// Makes the record at `pos` (number `record`) current; false at the end of
// the file.
bool load(cursor& c, std::size_t pos, long long record) {
  const std::string& d = *c.data;
  c.record = record;
  if (pos >= d.size()) return false;
  const void* lf = std::memchr(d.data() + pos, '\n', d.size() - pos);
  std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d.data()) : d.size();
  c.next = lf ? end + 1 : d.size();
  if (end > pos && d[end - 1] == '\r') --end;  // part of the line end
  c.start = pos;
  c.end = end;
  c.at = pos;
  return true;
}

bool next_record(cursor& c) { return load(c, c.next, c.record + 1); }

enum class outcome { done, end_of_file, malformed };

// What went wrong in a statement, for the message of a run that ends on it.
struct trouble {
  std::size_t item = 0;  // 1-based: the malformed item, or the one sought at the end of the file
  std::string text;
  const char* wanted = "";
};

// Stores one value into an item; false when it does not have the item's form
// (only a real can be malformed: any characters make a text).
bool store(const read_item& item, std::string_view value) {
  switch (item.kind) {
    case item_kind::real64:
      return convert_real(value, *static_cast<double*>(item.target));
    case item_kind::real32:
      return convert_real(value, *static_cast<float*>(item.target));
    case item_kind::text: {
      auto& s = *static_cast<std::string*>(item.target);
      const std::size_t n = item.length > 0 ? static_cast<std::size_t>(item.length) : 0;
      s.assign(value.substr(0, n));
      s.resize(n, ' ');
      return true;
    }
  }
  return false;
}

// One read statement on `c`, positioned at the start of its first record.
outcome statement(cursor& c, std::initializer_list<read_item> items, trouble& why) {
  const std::string& d = *c.data;
  const read_item* const first = items.begin();
  const std::size_t n = items.size();
  std::size_t i = 0;         // items done (filled, or left alone by a null value)
  bool after_value = false;  // a comma now separates, rather than being a null value
  std::string quoted;        // a quoted text, its marks undone
  std::string_view value;    // the value's characters
  while (i < n) {
    // Blanks and record ends before the next value, comma or slash.
    for (;;) {
      while (c.at < c.end && is_blank(d[c.at])) ++c.at;
      if (c.at < c.end) break;
      if (!next_record(c)) {
        why.item = i + 1;
        return outcome::end_of_file;
      }
    }
    const char ch = d[c.at];
    if (ch == ',') {
      ++c.at;
      if (after_value) {
        after_value = false;
      } else {
        ++i;  // null value: the item keeps what it had
      }
      continue;
    }
    if (ch == '/') return outcome::done;

    // A repeat count r*, then either a value or a separator (r null values).
    long long repeat = 1;
    std::size_t j = c.at;
    while (j < c.end && is_digit(d[j])) ++j;
    if (j > c.at && j < c.end && d[j] == '*') {
      repeat = 0;
      for (std::size_t k = c.at; k < j; ++k)
        repeat = std::min<long long>(repeat * 10 + (d[k] - '0'), std::numeric_limits<int>::max());
      if (repeat == 0) {
        std::size_t k = j;
        while (k < c.end && !ends_value(d[k])) ++k;
        why = {i + 1, d.substr(c.at, k - c.at), "a repeat count must be a positive integer"};
        return outcome::malformed;
      }
      c.at = j + 1;
      if (c.at == c.end || ends_value(d[c.at])) {
        i += std::min<std::size_t>(static_cast<std::size_t>(repeat), n - i);
        after_value = true;
        continue;
      }
    }

    const char mark = d[c.at];
    if (first[i].kind == item_kind::text && (mark == '\'' || mark == '"')) {
      // A quoted text: up to the matching mark, a doubled mark standing for
      // one, record ends left out; anything after it up to a separator is dropped.
      ++c.at;
      quoted.clear();
      for (;;) {
        if (c.at == c.end) {
          if (!next_record(c)) {
            why.item = i + 1;
            return outcome::end_of_file;
          }
          continue;
        }
        const char q = d[c.at++];
        if (q != mark) {
          quoted += q;
        } else if (c.at < c.end && d[c.at] == mark) {
          quoted += mark;
          ++c.at;
        } else {
          break;
        }
      }
      while (c.at < c.end && !ends_value(d[c.at])) ++c.at;
      value = quoted;
    } else {
      const std::size_t k0 = c.at;
      while (c.at < c.end && !ends_value(d[c.at])) ++c.at;
      value = std::string_view(d).substr(k0, c.at - k0);
    }
    for (long long r = 0; r < repeat && i < n; ++r, ++i) {
      if (!store(first[i], value)) {
        why = {i + 1, std::string(value), "a real number was expected"};
        return outcome::malformed;
      }
    }
    after_value = true;
  }
  return outcome::done;
}

// Runs one statement on the unit and moves its position: past the last record
// touched, or to the end of the file.
outcome run_statement(detail::input_file& in, std::initializer_list<read_item> items, trouble& why,
                      long long& record) {
  cursor c;
  c.data = &in.data;
  outcome result = outcome::end_of_file;
  if (load(c, in.pos, in.record)) {
    result = statement(c, items, why);
  } else {
    why.item = 1;
  }
  record = c.record;
  if (result == outcome::end_of_file) {
    in.pos = in.data.size();
    in.record = c.record;
    in.eof = true;
  } else {
    in.pos = c.next;
    in.record = c.record + 1;
  }
  return result;
}

// The offending text as a message shows it: long values are cut short.
std::string shown(const std::string& text) {
  constexpr std::size_t longest = 60;
  if (text.size() <= longest) return text;
  return text.substr(0, longest) + "...";
}

}  // namespace

void read_free(int unit, std::initializer_list<read_item> items) {
  detail::input_file& in = detail::input_unit(unit);
  trouble why;
  long long record = 0;
  const outcome result = run_statement(in, items, why, record);
  if (result == outcome::end_of_file) {
    const long long last = record - 1;
    const std::string where = "end of file on unit " + std::to_string(unit) + " (" + in.name + ")";
    if (last <= 0) fail_run(where + ", which holds no records");
    std::string message = where + " after its last record, " + std::to_string(last);
    if (items.size() > 0)
      message += ", while reading item " + std::to_string(why.item) + " of " + std::to_string(items.size());
    fail_run(message);
  }
  if (result == outcome::malformed)
    fail_run("malformed value '" + shown(why.text) + "' in " + in.name + ", unit " + std::to_string(unit) +
             ", record " + std::to_string(record) + ", item " + std::to_string(why.item) + " (" + why.wanted + ")");
}

void read_free(int unit, std::initializer_list<read_item> items, int& status) {
  detail::input_file& in = detail::input_unit(unit);
  trouble why;
  long long record = 0;
  const outcome result = run_statement(in, items, why, record);
  status = result == outcome::done ? 0 : result == outcome::end_of_file ? -1 : 1;
}

}  // namespace recordio
