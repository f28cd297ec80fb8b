// The settings of a marlith run: the program's constants as defaults, changed
// by the command line. The same option table feeds --help and the manual page.
#pragma once

#include <cstdint>
#include <string_view>

#include <quorvel-suite/exptransform/defaults.h>

#include "cli/command_line.h"
#include "cli/manual.h"
#include "cli/options.h"
#include "programs/transform/transform_settings.h"

namespace quorvel_suite::marlith {

struct marlith_settings {
  cli::common_settings common{"test_skw_av_bronze.dat"};
  std::int32_t header_records = 0;  // non-blank records skipped before the rows
  // Rows per group (the last of each is kept); also the statistics' factor.
  std::int32_t thin = exptransform::default_thin;
  // The generator's state: --seed N starts it in state N (1 <= N <= 2^31 - 2).
  // `seed` is what the run hands to gasdev: 1024 without --seed (its first
  // call takes any positive value as state 1), -N with it, so --seed 1 gives
  // the default stream.
  std::int32_t seed_state = exptransform::default_seed_state;
  std::int32_t seed = exptransform::default_seed;
  bool seed_given = false;
  // The noise is sqrt(S / count_scale) * d; values below noise_threshold,
  // the binary32 rounding of 1 / count_scale, get none.
  double count_scale = exptransform::default_count_scale;
  double noise_threshold = exptransform::default_noise_threshold;
  transform::transform_settings transform{exptransform::noisy_window_low};
  // --ensemble N: N noise realisations, of the seeds seed_state .. seed_state + N - 1
  // (0: one run, as without the option).
  std::int32_t ensemble = 0;
  // --noise-free: the kept rows as the noise finds them; no fort.42.
  bool noise_free = false;
};

// The command line: the option table (it feeds --help and the manual page
// too), the settings for the arguments after the program name or the first
// usage error (parse), the description (text), and the settings of a run for
// main (settings_from_arguments).
const cli::command_line<marlith_settings>& marlith_command_line();

}  // namespace quorvel_suite::marlith
