#include "recordio/header_records.h"

#include <charconv>
#include <string>

#include "recordio/read_free.h"
#include "recordio/unit_table.h"
#include "recordio/units.h"

namespace quorvel_suite::recordio {

namespace {

// The length of the text item that a header record is read into: only the
// record's first value is taken, and nothing of it is used.
constexpr int header_text_length = 10;

}  // namespace

bool only_numbers(std::string_view text) {
  bool any = false;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t,\r", p);
    if (start == std::string_view::npos) break;
    std::size_t stop = text.find_first_of(" \t,\r", start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string token(text.substr(start, stop - start));
    if (token.size() > 1 && token[0] == '+') token.erase(0, 1);
    // The exponent letters that the reader takes besides E.
    for (char& c : token)
      if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
    double x = 0.0;
    // A number out of range is still a number: only where the text ends counts.
    if (std::from_chars(token.data(), token.data() + token.size(), x).ptr != token.data() + token.size()) return false;
    any = true;
    p = stop;
  }
  return any;
}

void skip_header_records(int unit, std::int32_t count, std::string_view file, bool tell, std::string_view needs) {
  std::string text;
  bool told = false;
  for (std::int32_t i = 0; i < count; ++i) {
    int status = 0;
    std::string failure;
    read_free(unit, {text_item(text, header_text_length)}, status, failure);
    if (status < 0)
      fail_run(std::string(file) + " ends after " + std::to_string(i) + " of its " + std::to_string(count) +
               " header records (--header-records=N gives their number); " + std::string(needs));
    if (status > 0) fail_run(failure);
    if (!tell || told) continue;
    const statement_trace t = last_statement(unit);
    if (!only_numbers(t.first_text)) continue;
    told = true;
    warn(std::string(file) + ", record " + std::to_string(t.first_record) + " is header record " +
         std::to_string(i + 1) + " of " + std::to_string(count) +
         " but holds only numbers, probably the first data row: if the header has " + std::to_string(i) +
         (i == 1 ? " record" : " records") + ", give --header-records=" + std::to_string(i));
  }
  detail::input_stream& in = detail::input_unit(unit);
  in.header_records = count;
  in.data_records = 0;
}

}  // namespace quorvel_suite::recordio
