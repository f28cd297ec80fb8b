// The temperature report of tolvane and marlith (--temperature): the reading
// of the kernel as free-form records of a name and its values on standard
// output, in place of the rows, and a warning in plain words where there is no
// minimum or the symmetry of detailed balance does not hold.
#pragma once

#include <cstdint>
#include <string>

#include <quorvel-suite/exptransform/counting_noise.h>
#include <quorvel-suite/exptransform/temperature.h>

#include "programs/transform/reading_report.h"
#include "programs/transform/transform_settings.h"

namespace quorvel_suite::transform {

// What the kernel minimises for the mode (not none).
exptransform::minimised minimised_for(temperature_mode mode);

// Reads the temperature of the m rows (w, see) over the settings' window and
// writes the report; `file` names the table in the warnings. With a
// resolution or a second table in `in`, F/F_R or F_1/F_2 is read. With
// `noisy` (marlith's rows, made noisy by it), the report adds the asymmetry
// the noise gives by itself (for F and g F; NaN for a quotient), and a broken
// balance within noise_margin of it is "within-noise", without a warning.
// Memory that cannot be obtained ends the run through fail_run.
struct noisy_rows {
  exptransform::counting_noise noise;
  std::int64_t zeroed = 0;  // kept values above 0 that the noise model set to 0
};
void write_temperature_report(const double* w, const double* see, const int& m, const transform_settings& t,
                              const std::string& file, const reading_inputs& in = {},
                              const noisy_rows* noisy = nullptr);

// The record "name value" of one number of a report.
void write_report_value(const char* name, double value);

}  // namespace quorvel_suite::transform
