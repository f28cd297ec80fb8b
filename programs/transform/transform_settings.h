// The settings that tolvane and marlith share: the frequency window, the tau
// grid and the resolution width handed to exptrans, with their options.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <quorvel-suite/exptransform/defaults.h>

#include "cli/manual.h"
#include "cli/options.h"
#include "programs/transform/reading_options.h"

namespace quorvel_suite::transform {

// --temperature: the rows, or instead a reading of the temperature from the
// minimum of F (transform) or of g·F (deconvolved).
enum class temperature_mode { none, transform, deconvolved };

struct transform_settings {
  // The default window [lo, -lo]: its upper end is formed as the negation of the lower.
  explicit transform_settings(double lo) : wlo(lo), whi(-lo) {}
  double wlo;  // panels take part when wlo <= w(i) <= whi
  double whi;
  double tau_step = exptransform::default_tau_step;  // tau_j = j * tau_step - tau_offset, j = 1..ntau
  double tau_offset = exptransform::default_tau_offset;
  std::int32_t ntau = exptransform::default_tau_count;
  double fwhm = exptransform::default_fwhm;  // full width at half maximum of the resolution
  temperature_mode temperature = temperature_mode::none;
  reading_options reading;  // --resolution, --window-scan, --ratio
};

// The value of --temperature: none (F) or "deconvolved" (g·F).
cli::problem read_temperature_mode(std::string_view text, temperature_mode& out);

// The rows of the window, tau, fwhm and temperature options for the defaults
// `d`, followed by those of the reading options.
std::vector<cli::option_row<transform_settings>> transform_option_rows(const transform_settings& d);

// A τ grid of the options that leaves double precision (some τ_j infinite):
// a usage error of --tau-step; nothing when every τ_j is finite.
std::optional<cli::usage_error> check_tau_grid(const transform_settings& t);

// The tau grid's check, then those of the reading options.
std::optional<cli::usage_error> check_transform_settings(const transform_settings& t);

// What the transform computes, and the rows that it writes, for the texts of
// both programs.
std::vector<cli::text_item> transform_description();
std::vector<cli::text_item> transform_rows();
// The records of --temperature, for the output of both programs.
std::vector<cli::text_item> temperature_report();

}  // namespace quorvel_suite::transform
