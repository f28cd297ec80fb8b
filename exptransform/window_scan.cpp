/*
 * Reads beta over a series of symmetric windows, for a single table or for an ensemble of
 * realisations, and passes each result to the caller's sink. Both loops gather one beta a window,
 * with no_value where none counts, and hand the list with a tolerance to judge_settling at the
 * end.
 */
#include <quorvel-suite/exptransform/window_scan.h>

#include <vector>

#include <quorvel-suite/exptransform/temperature_judgement.h>

namespace quorvel_suite::exptransform {

settling scan_windows(const double* w, const double* see, int m, const scan_span& scan, const reading_setup& setup,
                      int threads, const counting_noise* noise,
                      const std::function<void(double x, const measured_reading& r)>& window) {
  std::vector<double> betas;
  double tolerance = no_value;
  double widest_asymmetry = no_value;
  for (int k = 0; k < scan.n; ++k) {
    const double x = scan_x(scan.x1, scan.x2, scan.n, k);
    const measured_reading r = read_measured(w, see, m, -x, x, setup, threads);
    const bool found = r.reading.status == minimum_status::found;
    betas.push_back(found ? r.reading.beta : no_value);
    // Overwritten at each step, so that judge_settling gets the values of the last window; the
    // scan must therefore end at its widest one.
    tolerance = r.beta_uncertainty;
    widest_asymmetry = found ? r.reading.asymmetry : no_value;
    if (found && noise != nullptr && k == scan.n - 1) {
      // The noise's own asymmetry is no sign of a cut.
      const double own =
          reads_quotient(setup)
              ? quotient_noise_asymmetry(w, see, m, -x, x, setup, r.reading.beta, *noise)
              : noise_asymmetry_of_rows(w, see, m, -x, x, setup.fwhm, setup.what, r.reading.beta, *noise);
      // Here 0 marks a minimum whose asymmetry the noise explains, while no_value stays for a
      // window without a minimum.
      if (!asymmetry_beyond_noise(r.reading.asymmetry, own)) widest_asymmetry = 0.0;
    }
    window(x, r);
  }
  return judge_settling(betas, tolerance, widest_asymmetry);
}

settling scan_ensemble_windows(ensemble_problem p, std::int32_t seed, std::int32_t count, const scan_span& scan,
                               int threads, const std::function<void(double x, const beta_summary& b)>& window) {
  std::vector<double> betas;
  double tolerance = 0.0;
  for (int k = 0; k < scan.n; ++k) {
    const double x = scan_x(scan.x1, scan.x2, scan.n, k);
    // p is this function's own copy, so its window can change at each step without changing the
    // caller's.
    p.wlo = -x;
    p.whi = x;
    const beta_summary b = summarise_betas(realise_ensemble(p, seed, count, threads).readings);
    betas.push_back(b.beta.count > 0 && !b.first_without ? b.beta.mean : no_value);
    tolerance = 2.0 * b.beta.standard_error();
    window(x, b);
  }
  return judge_settling(betas, tolerance);
}

}  // namespace quorvel_suite::exptransform
