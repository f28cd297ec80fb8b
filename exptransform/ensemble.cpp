/*
 * Makes noisy copies of one table and takes a result from each. A realisation yields either a
 * temperature reading or the transform columns, never both. Each builds its own noisy data and
 * only reads the shared problem, while results are handed over in seed order. That order fixes the
 * rounding of the running mean and spread.
 */
#include <quorvel-suite/exptransform/ensemble.h>

#include <cmath>
#include <limits>

#include <quorvel-suite/exptransform/measured_temperature.h>
#include <quorvel-suite/parallel/ordered_for.h>

namespace quorvel_suite::exptransform {

realisation realise(const ensemble_problem& p, std::int32_t seed) {
  realisation r;
  // The plan keeps a pointer into this vector, so it must live until the last row or reading is
  // taken.
  const std::vector<double> noisy = noisy_copy(p.clean, p.m, seed, p.noise);
  const transform_plan plan = plan_transform(p.w, noisy.data(), static_cast<int>(p.m), p.wlo, p.whi, p.fwhm);
  // A resolution table alone matters only for the deconvolved reading; a second table sends every
  // kind of reading this way.
  if (p.temperature && (p.w2 != nullptr || (p.resolution != nullptr && *p.temperature == minimised::deconvolved))) {
    reading_setup s;
    s.what = *p.temperature;
    s.fwhm = p.fwhm;
    s.resolution = p.resolution;
    std::vector<double> noisy2;
    if (p.w2 != nullptr) {
      noisy2 = noisy_copy(p.clean2, p.m2, seed, p.noise);
      s.w2 = p.w2;
      s.see2 = noisy2.data();
      s.m2 = static_cast<int>(p.m2);
    }
    r.reading = read_measured(p.w, noisy.data(), static_cast<int>(p.m), p.wlo, p.whi, s).reading;
    return r;
  }
  if (p.temperature) {
    r.reading = read_temperature(plan, *p.temperature);
    return r;
  }
  r.ft.resize(static_cast<std::size_t>(p.grid.count));
  r.gft.resize(static_cast<std::size_t>(p.grid.count));
  for (int j = 1; j <= p.grid.count; ++j) {
    const transform_row row = transform_row_at(plan, p.grid, j);
    r.ft[static_cast<std::size_t>(j - 1)] = row.ft;
    r.gft[static_cast<std::size_t>(j - 1)] =
        p.g != nullptr ? (*p.g)[static_cast<std::size_t>(j - 1)] * row.ft : row.gft;
  }
  return r;
}

void run_ensemble(const ensemble_problem& p, std::int32_t seed, std::int32_t count, int threads,
                  const std::function<void(std::int64_t k, const realisation& r)>& realised) {
  // The sum is formed in 64 bits and then narrowed, so seed + count - 1 must fit 32 bits. Seed 5
  // with k = 2 passes -7, generator state 7.
  parallel::ordered_for(
      count, threads, [&](std::int64_t k) { return realise(p, -static_cast<std::int32_t>(seed + k)); },
      [&](std::int64_t k, const realisation& r) {
        realised(k, r);
        return true;
      });
}

double running_spread::sd() const {
  // Without this test an empty spread would give the root of 0 / -1, which is -0 and not NaN.
  if (count < 2) return std::numeric_limits<double>::quiet_NaN();
  return std::sqrt(m2 / static_cast<double>(count - 1));
}

double running_spread::standard_error() const { return sd() / std::sqrt(static_cast<double>(count)); }

}  // namespace quorvel_suite::exptransform
