/*
 * Makes the run's poles from the grid settings, the table's frequencies or a file, and warns when
 * they meet the table's range badly. make_poles chooses the source, and file_poles reads a file
 * record by record, ending the run at the first value it cannot use. The frequencies come from
 * `useless`, so the table must have been read before poles at rows are made or the coverage is
 * judged.
 */
#include "programs/quorvel/quorvel_poles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include <quorvel-suite/dispersion/kramers_kronig.h>
#include <quorvel-suite/dispersion/pole_coverage.h>

#include "cli/options.h"
#include "programs/quorvel/useless.h"
#include "recordio/escape.h"
#include "recordio/memory.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "words/quorvel_words.h"

namespace quorvel_suite::quorvel {

namespace {

constexpr int poles_unit = 43;
// This is 2147483647; file_poles accepts that many poles and refuses the next one.
constexpr std::int64_t most_poles = std::numeric_limits<std::int32_t>::max();

// The first blank-, comma- or slash-delimited field of a record.
std::string_view first_field(std::string_view record) {
  // A search that finds nothing gives npos, which min turns into the record's end, so a blank
  // record yields an empty field. For "  1.5x, 2" start is 2, stop is 6 and the field is "1.5x".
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
    // A negative status is the end of the input, a positive one a value that could not be read.
    if (status < 0) break;
    const recordio::statement_trace read = recordio::last_statement(poles_unit);
    const std::string record = where + ", record " + std::to_string(read.first_record) + ": ";
    if (status > 0) {
      const std::string_view field = first_field(read.first_text);
      recordio::fail_run(record + recordio::quoted(recordio::escaped(field, 40)) +
                         " is not a number; every pole must be a finite number" +
                         (field.starts_with('#') ? recordio::comment_line_hint : ""));
    }
    // A read can succeed without giving a usable pole: a null value keeps the NaN set above, and
    // an infinity is refused here too.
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
    p.listed = s.poles_at_rows ? dispersion::row_poles({useless.ws.data(), static_cast<std::size_t>(useless.anz)})
                               : file_poles(s.poles_file, s.common.skip_comments);
    return p;
  }
  p.grid_count = s.poles;
  p.lowest = s.lowest_pole;
  // With 6000 poles from -8 to 8 the step is 16/6000, about 0.002667, and the last pole is 8 less
  // one step, about 7.99733.
  p.step = (s.highest_pole - s.lowest_pole) / s.poles;
  return p;
}

void tell_pole_coverage(const quorvel_settings& s, const pole_list& poles, const std::string& file) {
  // The last row's frequency, so anz must be at least 1 here.
  const double top = useless.ws[useless.anz - 1];
  // The third argument is true only for a grid the user left at its defaults; either --poles or
  // --pole-range makes it false.
  const dispersion::pole_coverage c =
      check_pole_coverage(poles.run(), top, poles.is_grid && !s.pole_grid_given, s.lowest_pole, s.highest_pole);
  if (c.kind != dispersion::pole_coverage::covered)
    recordio::warn(
        words::pole_coverage({true, cli::real_text}, c, poles.count(), s.lowest_pole, s.highest_pole, top, file));
}

}  // namespace quorvel_suite::quorvel
