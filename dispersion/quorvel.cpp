// quorvel: the Kramers-Kronig partner of the imaginary part tabulated in
// "test.dat", on 6000 poles from -8 to 8 (exclusive), one "(3Es15.7)" row each.
#include <cstdint>
#include <string>
#include <vector>

#include "dispersion/principal.h"
#include "dispersion/rcauch.h"
#include "recordio/es_field.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "recordio/work_array.h"

namespace {

constexpr int table_unit = 42;
constexpr int header_records = 13;
constexpr int header_text_length = 10;
constexpr double lowest_pole = -8.0;
constexpr double highest_pole = 8.0;  // the upper end of the pole range, never a pole itself
constexpr std::int32_t poles = 6000;
constexpr double accuracy = 0.001;
constexpr double pi = 3.141592653589793;
constexpr const char* row_format = "(3Es15.7)";

// The table file in a blank-padded text field of 50 characters.
std::string table_file() {
  std::string name = "test.dat";
  name.resize(50, ' ');
  return name;
}

void skip_header() {
  std::string text;
  for (int i = 0; i < header_records; ++i)
    recordio::read_free(table_unit, {recordio::text_item(text, header_text_length)});
}

}  // namespace

int main() {
  using dispersion::useless;
  recordio::start_run("quorvel");

  useless.anz = 0;
  const double step = (highest_pole - lowest_pole) / poles;

  recordio::open_old(table_unit, table_file());
  skip_header();

  // Count the data rows: every non-blank record up to the end of the file.
  double column1 = 0.0;
  int status = 0;
  do {
    useless.anz = useless.anz + 1;
    recordio::read_free(table_unit, {column1}, status);
  } while (status >= 0);
  recordio::rewind_unit(table_unit);
  useless.anz = useless.anz - 1;

  const std::int32_t anz = useless.anz;
  if (anz < 2)
    recordio::fail_run("test.dat holds " + std::to_string(anz) + " data row" + (anz == 1 ? "" : "s") +
                       " after its 13 header records; the transform needs at least 2");

  useless.ws = recordio::obtain_reals(anz);
  useless.impir = recordio::obtain_reals(anz);

  skip_header();
  double discarded = 0.0;
  for (std::int32_t i = 1; i <= anz; ++i)
    recordio::read_free(table_unit,
                        {column1, useless.ws[i - 1], discarded, discarded, useless.impir[i - 1]});
  recordio::close_unit(table_unit);

  const double& top = useless.ws[anz - 1];
  for (std::int32_t i = 1; i <= poles; ++i) {
    useless.w = static_cast<double>(i - 1) * step + lowest_pole;
    const double a = -top;
    const double r = dispersion::rcauch(dispersion::principal, a, top, useless.w, accuracy);
    const double value = -(r / pi);
    recordio::write_formatted(recordio::stdout_unit, row_format, {column1, useless.w, value});
  }

  std::vector<double>().swap(useless.ws);
  std::vector<double>().swap(useless.impir);
  recordio::end_run();
}
