// quorvel: the Kramers-Kronig partner of the imaginary part tabulated in a
// table ("test.dat" by default), by default on 6000 poles from -8 to 8
// (exclusive), one "(3Es15.7)" row each; the command line names another
// table, the header count, the pole grid and the accuracy.
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "dispersion/diagnostics.h"
#include "dispersion/principal.h"
#include "dispersion/quorvel_settings.h"
#include "dispersion/rcauch.h"
#include "parallel/ordered_for.h"
#include "parallel/thread_count.h"
#include "recordio/es_field.h"
#include "recordio/read_free.h"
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

void skip_header(std::int32_t header_records) {
  std::string text;
  for (std::int32_t i = 0; i < header_records; ++i)
    recordio::read_free(table_unit, {recordio::text_item(text, header_text_length)});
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

// Writes what the pole recorded, in order, then its row; a pole cut short by a
// stop or failure gets no row (its run ends after these records).
void replay(const pole_result& p, const double& column1, const double& w) {
  using dispersion::event_kind;
  for (const dispersion::event& e : p.d.events) {
    switch (e.kind) {
      case event_kind::end_point:
        recordio::write_formatted(recordio::stdout_unit, end_point_format, {e.v1, e.v2, e.v3});
        break;
      case event_kind::accuracy:
        recordio::write_free(accuracy_unit, {accuracy_text, e.v1, e.v2, e.v3});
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

void run(const dispersion::quorvel_settings& s) {
  using dispersion::useless;
  const std::string file = recordio::table_name(s.common);

  useless.anz = 0;
  const double step = (s.highest_pole - s.lowest_pole) / s.poles;

  recordio::open_input(table_unit, s.common.input);
  skip_header(s.header_records);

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

  skip_header(s.header_records);
  double column1 = 0.0;
  double discarded = 0.0;
  for (std::int32_t i = 1; i <= anz; ++i)
    recordio::read_free(table_unit,
                        {column1, useless.ws[i - 1], discarded, discarded, useless.impir[i - 1]});
  recordio::close_unit(table_unit);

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
            replay(p, column1, useless.w);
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
  if (ending_pole != 0) {
    // The stop or failure is the last event of its pole; none when an event
    // could not be kept.
    const auto& events = ending.d.events;
    if (ending.d.out_of_memory || events.empty())
      recordio::fail_run("cannot obtain memory for the records of the pole at row " + std::to_string(ending_pole));
    if (events.back().kind == dispersion::event_kind::polint_stop) recordio::stop_run("failure in polint");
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
