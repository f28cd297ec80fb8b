// quorvel: the Kramers-Kronig partner of the imaginary part tabulated in a
// table ("test.dat" by default), by default on 6000 poles from -8 to 8
// (exclusive), one "(3Es15.7)" row each; the command line names another
// table, the header count, the pole grid and the accuracy.
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dispersion/diagnostics.h"
#include "dispersion/principal.h"
#include "dispersion/quorvel_settings.h"
#include "dispersion/rcauch.h"
#include "parallel/ordered_for.h"
#include "parallel/thread_count.h"
#include "recordio/es_field.h"
#include "recordio/read_free.h"
#include "recordio/row_watch.h"
#include "recordio/units.h"
#include "recordio/work_array.h"
#include "recordio/write_free.h"

namespace {

constexpr int table_unit = 42;
constexpr int header_text_length = 10;
// The rows a run takes at most: the table is counted and indexed in 32 bits.
constexpr std::int64_t most_rows = std::numeric_limits<std::int32_t>::max();
constexpr double pi = 3.141592653589793;
constexpr const char* row_format = "(3Es15.7)";
constexpr int accuracy_unit = 21;
constexpr const char* end_point_format = "(1X,'*****ZOLK R104 RCAUCH ... SINGULARITY AT END POINT')";
constexpr const char* accuracy_text = "ZOLK R104 RCAUCH ... TOO HIGH ACCURACY REQUIRED";
// Poles handed to a worker at a time: enough to make the hand-over cheap
// against the work, few enough to share the poles evenly.
constexpr std::int32_t poles_per_task = 8;

// A record of numbers only, separated by blanks, tabs or commas: a data row
// rather than a header record.
bool only_numbers(std::string_view text) {
  bool any = false;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t,\r", p);
    if (start == std::string_view::npos) break;
    std::size_t stop = text.find_first_of(" \t,\r", start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view token = text.substr(start, stop - start);
    if (token.size() > 1 && token[0] == '+') token.remove_prefix(1);
    double x = 0.0;
    const auto [next, ec] = std::from_chars(token.data(), token.data() + token.size(), x);
    if (next != token.data() + token.size()) return false;
    (void)ec;  // out of range is still a number
    any = true;
    p = stop;
  }
  return any;
}

// Skips the header records; with `watch`, warns of the first one that holds
// only numbers, which is probably the first data row.
void skip_header(std::int32_t header_records, const recordio::row_watch* watch) {
  std::string text;
  bool told = false;
  for (std::int32_t i = 0; i < header_records; ++i) {
    recordio::read_free(table_unit, {recordio::text_item(text, header_text_length)});
    if (watch == nullptr || told) continue;
    const recordio::statement_trace t = recordio::last_statement(table_unit);
    if (!only_numbers(t.first_text)) continue;
    told = true;
    recordio::warn(watch->file + ", record " + std::to_string(t.first_record) + " is header record " +
                   std::to_string(i + 1) + " of " + std::to_string(header_records) +
                   " but holds only numbers, probably the first data row: if the header has " +
                   std::to_string(i) + (i == 1 ? " record" : " records") + ", give --header-records=" +
                   std::to_string(i));
  }
}

// One pole's principal value and what happened on the way.
struct pole_result {
  double r = 0.0;
  dispersion::diagnostics d;
};

pole_result transform(const dispersion::spectrum& table, const double& w, const double& accuracy) {
  pole_result out;
  const double& top = table.ws[table.anz - 1];
  const double a = -top;
  const dispersion::pole_integrand f{table, w, out.d};
  out.r = dispersion::guarded(out.d, [&] { return dispersion::rcauch(f, a, top, w, accuracy, out.d); });
  return out;
}

// The accuracy records a run has written to fort.21, for its warning.
struct accuracy_tally {
  std::int64_t records = 0;
  std::int64_t poles = 0;  // poles with at least one record
  double lowest = 0.0;     // the lowest and highest of those poles
  double highest = 0.0;
};

// Writes what the pole recorded, in order, then its row; a pole cut short by a
// stop or failure gets no row (its run ends after these records).
void replay(const pole_result& p, const double& column1, const double& w, accuracy_tally& tally) {
  using dispersion::event_kind;
  bool counted = false;
  for (const dispersion::event& e : p.d.events) {
    switch (e.kind) {
      case event_kind::end_point:
        recordio::write_formatted(recordio::stdout_unit, end_point_format, {e.v1, e.v2, e.v3});
        break;
      case event_kind::accuracy:
        recordio::write_free(accuracy_unit, {accuracy_text, e.v1, e.v2, e.v3});
        ++tally.records;
        if (!counted) {
          counted = true;
          if (tally.poles == 0 || w < tally.lowest) tally.lowest = w;
          if (tally.poles == 0 || w > tally.highest) tally.highest = w;
          ++tally.poles;
        }
        break;
      case event_kind::polint_stop:
      case event_kind::polint_failure:
        return;
    }
  }
  if (p.d.cut) return;
  const double value = -(p.r / pi);
  recordio::write_formatted(recordio::stdout_unit, row_format, {column1, w, value});
}

// What a run tells about its table besides the rows: where rows 1, 2, anz - 1
// and anz stand in the file, for the messages that name them.
struct row_records {
  long long first = 0, second = 0, before_last = 0, last = 0;
};

// The warning of the accuracy records written, if any.
void tell_accuracy_records(const accuracy_tally& tally) {
  if (tally.records == 0) return;
  const std::string where = tally.poles == 1 ? "1 pole, w = " + recordio::real_text(tally.lowest)
                                             : std::to_string(tally.poles) + " poles from w = " +
                                                   recordio::real_text(tally.lowest) + " to w = " +
                                                   recordio::real_text(tally.highest);
  recordio::warn("fort.21 holds " + std::to_string(tally.records) + " accuracy record" +
                 (tally.records == 1 ? "" : "s") + ", for " + where +
                 ": the quadrature reached its halving limit there (a step, a spike or a NaN in the table), and "
                 "those values carry an unresolved piece");
}

// The warning before "STOP failure in polint": which rows, and why.
void tell_polint_stop(const std::string& file, const row_records& at, std::int32_t anz, const double& w) {
  using dispersion::useless;
  const std::string pole = "the pole w = " + recordio::real_text(w);
  if (useless.ws[0] == useless.ws[1]) {
    recordio::warn(file + ", records " + std::to_string(at.first) + " and " + std::to_string(at.second) +
                   ": rows 1 and 2 share the frequency ω = " + recordio::real_text(useless.ws[0]) +
                   ", so the line through them, which quorvel extends down to ω = 0, is undefined, and " + pole +
                   " needs it there: give rows 1 and 2 different frequencies");
  } else if (useless.ws[anz - 2] == useless.ws[anz - 1]) {
    recordio::warn(file + ", records " + std::to_string(at.before_last) + " and " + std::to_string(at.last) +
                   ": the last two rows share the frequency ω = " + recordio::real_text(useless.ws[anz - 1]) +
                   ", so the line through them is undefined beyond it, and " + pole +
                   " needs it there: give the last two rows different frequencies");
  } else {
    recordio::warn(file + ": quorvel cannot interpolate the table for " + pole);
  }
}

void run(const dispersion::quorvel_settings& s) {
  using dispersion::useless;
  recordio::row_watch watch = recordio::watch_rows(
      {"quorvel", 5, "column 2 frequency, column 5 χ''", "χ''", "give every row at least five numbers",
       "the lookup of the interpolation needs ascending rows"},
      s.common, table_unit);
  const std::string& file = watch.file;

  useless.anz = 0;
  const double step = (s.highest_pole - s.lowest_pole) / s.poles;

  recordio::open_input(table_unit, s.common.input);
  skip_header(s.header_records, watch.on ? &watch : nullptr);

  // Count the data rows: every non-blank record up to the end of the file.
  const std::int64_t rows = recordio::count_records(table_unit, recordio::item_kind::real64, most_rows);
  recordio::rewind_unit(table_unit);
  useless.anz = static_cast<std::int32_t>(rows);

  const std::int32_t anz = useless.anz;
  if (anz < 2)
    recordio::fail_run(file + " holds " + std::to_string(anz) + " data row" + (anz == 1 ? "" : "s") + " after its " +
                       std::to_string(s.header_records) + " header records; the transform needs at least 2");

  useless.ws = recordio::obtain_reals(anz);
  useless.impir = recordio::obtain_reals(anz);

  skip_header(s.header_records, nullptr);
  double column1 = 0.0;
  double discarded = 0.0;
  row_records at;
  for (std::int32_t i = 1; i <= anz; ++i) {
    recordio::read_free(table_unit, {column1, useless.ws[i - 1], discarded, discarded, useless.impir[i - 1]});
    if (!watch.on) continue;
    check_row(watch, useless.ws[i - 1]);
    if (i == 1) at.first = watch.previous_record;
    if (i == 2) at.second = watch.previous_record;
    if (i == anz - 1) at.before_last = watch.previous_record;
    if (i == anz) at.last = watch.previous_record;
  }
  recordio::close_unit(table_unit);

  if (watch.on && useless.ws[0] > 0.0)
    recordio::warn(file + ", record " + std::to_string(at.first) + ": the table starts at ω = " +
                   recordio::real_text(useless.ws[0]) +
                   ", above 0; quorvel extends the line through rows 1 and 2 down to ω = 0: add a row at ω = 0 "
                   "(where χ'' of a response function is 0) if that is not what you mean");

  // The poles run on worker threads a few at a time; their rows and records
  // are written here, in pole order, as soon as every pole before them is
  // done. A stop or failure in a pole ends the writing after that pole's
  // earlier records, and the run ends once every worker has finished.
  // A write that fails while the workers run ends the run from inside the
  // loop (the record module ends it at once); the loop's own exit hook stops
  // and joins the workers first, so that none outlives the run.
  const dispersion::spectrum table(useless);
  const std::int64_t tasks = (std::int64_t{s.poles} + poles_per_task - 1) / poles_per_task;
  std::int64_t ending_pole = 0;  // the pole whose stop or failure ends the run
  pole_result ending;            // its result, for the way the run ends
  accuracy_tally tally;
  try {
    parallel::ordered_for(
        tasks, parallel::thread_count(),
        [&](std::int64_t task) {
          std::vector<pole_result> block;
          block.reserve(poles_per_task);
          const std::int64_t first = task * poles_per_task + 1;
          for (std::int64_t i = first; i <= s.poles && i < first + poles_per_task; ++i) {
            const double w = static_cast<double>(i - 1) * step + s.lowest_pole;
            block.push_back(transform(table, w, s.accuracy));
            if (block.back().d.cut) break;  // nothing after it is written
          }
          return block;
        },
        [&](std::int64_t task, std::vector<pole_result>&& block) {
          std::int64_t i = task * poles_per_task + 1;
          for (pole_result& p : block) {
            useless.w = static_cast<double>(i - 1) * step + s.lowest_pole;
            replay(p, column1, useless.w, tally);
            if (p.d.cut) {
              ending_pole = i;
              ending = std::move(p);
              return false;
            }
            ++i;
          }
          return true;
        });
  } catch (const std::bad_alloc&) {
    recordio::fail_run("cannot obtain memory for the pole loop");
  }
  tell_accuracy_records(tally);
  if (ending_pole != 0) {
    // The stop or failure is the last event of its pole; none when an event
    // could not be kept.
    const auto& events = ending.d.events;
    if (ending.d.out_of_memory || events.empty())
      recordio::fail_run("cannot obtain memory for the records of the pole at row " + std::to_string(ending_pole));
    if (events.back().kind == dispersion::event_kind::polint_stop) {
      if (watch.on) tell_polint_stop(file, at, anz, useless.w);
      recordio::stop_run("failure in polint");
    }
    recordio::fail_run(events.back().message);
  }

  std::vector<double>().swap(useless.ws);
  std::vector<double>().swap(useless.impir);
}

}  // namespace

int main(int argc, char** argv) {
  // --help, --version and a usage error end here, before any file is touched.
  const dispersion::quorvel_settings settings = dispersion::quorvel_settings_or_exit(argc, argv);
  recordio::start_run("quorvel");
  recordio::silence_warnings(settings.common.quiet);
  run(settings);
  recordio::end_run();
}
