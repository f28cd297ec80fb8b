#include "programs/quorvel/quorvel_poles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "cli/options.h"
#include "dispersion/kramers_kronig.h"
#include "dispersion/useless.h"
#include "recordio/escape.h"
#include "recordio/memory.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace dispersion {

namespace {

constexpr int poles_unit = 43;
constexpr std::int64_t most_poles = std::numeric_limits<std::int32_t>::max();

// The thresholds of tell_pole_coverage.
constexpr double least_covered_part = 0.1;
constexpr double most_beyond_part = 0.5;

// The first blank-, comma- or slash-delimited field of a record.
std::string_view first_field(std::string_view record) {
  const std::size_t start = std::min(record.find_first_not_of(" \t"), record.size());
  const std::size_t stop = std::min(record.find_first_of(" \t,/", start), record.size());
  return record.substr(start, stop - start);
}

// Read once, front to back, so that a pipe works as well as a file; with
// --skip-comments, its comment lines are skipped as the table's are.
std::vector<double> file_poles(const std::string& path, bool skip_comments) {
  const std::string name = path == "-" ? std::string("standard input") : recordio::escaped(path);
  const std::string where = "the poles file " + name;
  recordio::open_input(poles_unit, path);
  recordio::skip_comment_records(poles_unit, skip_comments);
  std::vector<double> w;
  for (;;) {
    double x = std::numeric_limits<double>::quiet_NaN();  // a null value leaves it so
    int status = 0;
    recordio::read_free(poles_unit, {x}, status);
    if (status < 0) break;
    const recordio::statement_trace read = recordio::last_statement(poles_unit);
    const std::string record = where + ", record " + std::to_string(read.first_record) + ": ";
    if (status > 0) {
      const std::string_view field = first_field(read.first_text);
      recordio::fail_run(record + recordio::quoted(recordio::escaped(field, 40)) +
                         " is not a number; every pole must be a finite number" +
                         (field.starts_with('#') ? recordio::comment_line_hint : ""));
    }
    if (!std::isfinite(x))
      recordio::fail_run(record + "the pole " +
                         (std::isnan(x) ? std::string("is NaN or missing") : "is " + cli::real_text(x)) +
                         "; every pole must be a finite number");
    if (static_cast<std::int64_t>(w.size()) == most_poles)
      recordio::fail_run(where + " holds more than " + std::to_string(most_poles) + " poles");
    try {
      w.push_back(x);
    } catch (const std::bad_alloc& failure) {
      recordio::fail_run(recordio::memory_message(failure) + " for the poles of " + where);
    }
  }
  recordio::close_unit(poles_unit);
  if (w.empty()) recordio::fail_run(where + " holds no poles: give one number per record");
  return w;
}

}  // namespace

pole_list make_poles(const quorvel_settings& s) {
  pole_list p;
  if (s.poles_at_rows || !s.poles_file.empty()) {
    p.is_grid = false;
    p.listed = s.poles_at_rows ? row_poles({useless.ws.data(), static_cast<std::size_t>(useless.anz)})
                               : file_poles(s.poles_file, s.common.skip_comments);
    return p;
  }
  p.grid_count = s.poles;
  p.lowest = s.lowest_pole;
  p.step = (s.highest_pole - s.lowest_pole) / s.poles;
  return p;
}

void tell_pole_coverage(const quorvel_settings& s, const pole_list& poles, const std::string& file) {
  const double top = useless.ws[useless.anz - 1];
  if (!(top > 0.0) || !std::isfinite(top) || poles.count() == 0) return;
  const std::string range = "[−W, W] = [" + cli::real_text(-top) + ", " + cli::real_text(top) + "]";
  const bool default_grid = poles.is_grid && !s.pole_grid_given;
  if (default_grid && s.highest_pole - s.lowest_pole < least_covered_part * (2.0 * top)) {
    recordio::warn("the poles from w = " + cli::real_text(s.lowest_pole) + " to " + cli::real_text(s.highest_pole) +
                   " cover less than a tenth of the range " + range + " of " + file +
                   ": if its frequencies are in another unit than the poles, give --pole-range in theirs");
    return;
  }
  std::int64_t beyond = 0;
  for (std::int64_t i = 1; i <= poles.count(); ++i)
    if (std::fabs(poles(i)) > top) ++beyond;
  if (static_cast<double>(beyond) > most_beyond_part * static_cast<double>(poles.count()))
    recordio::warn(std::to_string(beyond) + " of " + std::to_string(poles.count()) +
                   (poles.count() == 1 ? " pole lies" : " poles lie") + " beyond the range " + range + " of " + file +
                   ", where χ' holds only the tail of the table's integral: if the poles are in another unit than "
                   "the frequencies, give the poles in theirs");
}

}  // namespace dispersion
