// tolvane: the exponential transform of the spectrum in "test_skw.dat",
// 12090 rows of frequency and spectrum value, over the window [-8, 8].
#include <array>

#include "exptransform/write_transform.h"
#include "parallel/thread_count.h"
#include "recordio/read_free.h"
#include "recordio/units.h"

namespace {

constexpr int input_unit = 18;
constexpr int rows = 12090;
constexpr double wlo = -8.0;
constexpr double whi = -wlo;
constexpr int ntau = 1000;
constexpr double fwhm = 10.0;

// Column 1 (frequency) and column 2 (spectrum value) of the table; an element
// that a read leaves unchanged (a null value, a slash) stays zero.
std::array<double, rows> w{};
std::array<double, rows> see{};

}  // namespace

int main() {
  recordio::start_run("tolvane");
  recordio::open_old(input_unit, "test_skw.dat");
  for (int i = 0; i < rows; ++i) recordio::read_free(input_unit, {w[i], see[i]});
  recordio::close_unit(input_unit);
  exptransform::write_transform(w.data(), see.data(), rows, wlo, whi, ntau, fwhm, parallel::thread_count());
  recordio::end_run();
}
