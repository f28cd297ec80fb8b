/*
 * Keeps the options shared by two programs in one place: what the manual says of each, how its
 * value is read into the settings, and which settings are refused. Each reader judges its own
 * value alone, while the final check looks at the settings together and so has to run after the
 * readers. The text functions hold the manual's prose with its numbers written out by hand, so a
 * changed default or threshold has to be changed there too.
 */
#include "programs/transform/transform_settings.h"

#include <string>

#include <quorvel-suite/exptransform/exptrans.h>

namespace quorvel_suite::transform {

// Each row couples a manual entry, its default taken from d, with a reader that stores the value
// in t and hands back a problem or nothing. As d carries the window, programs with different
// windows show their own LO,HI from the same code.
std::vector<cli::option_row<transform_settings>> transform_option_rows(const transform_settings& d) {
  using cli::real_range;
  using cli::real_text;
  std::vector<cli::option_row<transform_settings>> rows = {
      {{"window", "LO,HI",
        "The frequency window: the trapezoid panel between two rows takes part when its left end ω lies in "
        "LO ≤ ω ≤ HI. LO < HI; -inf and inf are allowed. A window that leaves out more than half of the "
        "table's ∫|S| dω (by the trapezoid rule over the rows) is said in a warning line.",
        real_text(d.wlo) + "," + real_text(d.whi)},
       [](transform_settings& t, std::string_view v) { return cli::read_range(v, true, t.wlo, t.whi); }},
      {{"tau-step", "STEP", "The step of the τ grid, τ_j = j·STEP − OFFSET for j = 1..COUNT; positive.",
        cli::single_text(d.tau_step, "0.01")},
       [](transform_settings& t, std::string_view v) { return cli::read_real(v, real_range::positive, t.tau_step); }},
      {{"tau-offset", "OFFSET", "The offset of the τ grid.", cli::single_text(d.tau_offset, "0.3")},
       [](transform_settings& t, std::string_view v) { return cli::read_real(v, real_range::finite, t.tau_offset); }},
      {{"tau-count", "COUNT", "The number of τ values, one output row each.", std::to_string(d.ntau)},
       [](transform_settings& t, std::string_view v) { return cli::read_count(v, 1, t.ntau); }},
      {{"fwhm", "WIDTH",
        "The full width at half maximum of the Gaussian resolution, in the unit of ω; 0 gives g(τ) = 1.",
        real_text(d.fwhm)},
       [](transform_settings& t, std::string_view v) {
         // Noted apart from the width, which alone could not tell a given --fwhm equal to the
         // default from none at all.
         t.reading.fwhm_given = true;
         return cli::read_real(v, real_range::non_negative, t.fwhm);
       }},
      {{"temperature", "[=deconvolved]",
        "Print, instead of the rows, the temperature read from the minimum τ* of F (with =deconvolved, of "
        "g·F): β = 2τ*, T = 1/β, the value at τ* and the asymmetry, as records of a name and its values (see the "
        "output). It does not "
        "depend on --tau-step, --tau-offset or --tau-count.",
        ""},
       [](transform_settings& t, std::string_view v) { return read_temperature_mode(v, t.temperature); }},
  };
  // These rows are written for reading_options; the member pointer directs them to t.reading, so
  // that they can stand in a list for transform_settings.
  cli::append_rows(rows, reading_option_rows(), &transform_settings::reading);
  return rows;
}

// An empty text is the option given without a value. A word that is not known gives a problem and
// leaves out as it was.
cli::problem read_temperature_mode(std::string_view text, temperature_mode& out) {
  if (text.empty()) {
    out = temperature_mode::transform;
  } else if (text == "deconvolved") {
    out = temperature_mode::deconvolved;
  } else {
    return recordio::quoted(text) +
           " is not deconvolved (give --temperature alone for F, "
           "--temperature=deconvolved for g·F)";
  }
  return std::nullopt;
}

// The range of τ in the text is worked out by hand from the defaults: 1·0.01 − 0.3 = −0.29 and
// 1000·0.01 − 0.3 = 9.7. Another default step, offset or count needs it rewritten.
std::vector<cli::text_item> transform_description() {
  return {
      {"",
       "The transform is F(τ) = ∫ S(ω) e^(−τω) dω by the trapezoid rule over the panels whose left end "
       "lies in the window, added in table order, for τ_j = j·STEP − OFFSET, j = 1..COUNT (by default "
       "τ = −0.29, −0.28, …, 9.7, formed from the single-precision values of 0.01 and 0.3, so that no τ is "
       "exactly 0). Beside it stand a Gaussian resolution factor g(τ) = exp(−c²τ²/4), "
       "c = (WIDTH/2)/√(ln 2) with √(ln 2) rounded to single precision, and the product g(τ)·F(τ). g is the "
       "reciprocal of the transform of a Gaussian resolution of unit area and full width at half maximum "
       "WIDTH in ω, so g·F is the transform with the resolution removed: for a measured intensity that is a "
       "spectrum broadened by that resolution, g·F is the transform of the spectrum itself. (A Gaussian of "
       "unit area and full width WIDTH as the table gives g·F = 1 at every τ.)"},
  };
}

// The text promises this order to whoever reads the output, so a record added or moved in
// words::temperature_records has to be added or moved here. Bounds such as 1e-04 and 5 times are
// plain text, not taken from the kernel's constants.
std::vector<cli::text_item> temperature_report() {
  return {
      {"",
       "With --temperature, in place of the rows, the reading of the temperature: one record per line, a name "
       "and its values separated by blanks, in this order (numbers with just enough digits to read back "
       "exactly, NaN where there is none; the record is the same whatever --tau-step, --tau-offset and "
       "--tau-count say, since the minimum is sought on the trapezoid sum itself, not on the τ grid). V is "
       "the function minimised, F or g·F:"},
      {"minimised", "F, or gF with --temperature=deconvolved."},
      {"window", "LO and HI."},
      {"fwhm", "WIDTH."},
      {"minimum",
       "found; or why there is none: no-panels (no panel in the window), one-sided (the spectrum lies on one "
       "side of ω = 0, V is monotone), not-convex (V'' is not > 0 all over the bracket of the zero of V'), "
       "no-turn (V' keeps its sign from τ = 0 until V vanishes or leaves double range)."},
      {"tau_min", "τ*, the minimum of V, to adjacent doubles."},
      {"beta", "β = 2τ*, in the inverse unit of ω."},
      {"T", "T = 1/β, in the unit of ω (k_B = 1)."},
      {"value_min", "V(τ*)."},
      {"asymmetry", "the largest |V(τ) − V(β − τ)|/V(τ) over the 1001 τ = kβ/1000, k = 0..1000."},
      {"symmetry",
       "holds (asymmetry at most 1e-04); window-cuts-spectrum (large in the window, small over the whole "
       "table, which reaches beyond it; or β of the window differs from the whole table's by more than 1e-04 "
       "of it and than the shift the window's asymmetry accounts for, the asymmetry divided by the largest "
       "|V'/V| at τ = 0 and β); detailed-balance-fails (large over the whole table too, or the table ends "
       "where the window does); unknown (no minimum). marlith adds within-noise: large, but less than 5 times "
       "noise_asymmetry, the asymmetry its counting noise gives by itself; where the whole table holds within "
       "its own noise, a window whose β lies further from it than the noise can move both readings is "
       "window-cuts-spectrum."},
      {"table_beyond_window", "yes when rows with S ≠ 0 lie outside the panels of the window, else no."},
      {"table_beta",
       "β over every row of the table (the window −inf,inf), read whenever the table reaches beyond the "
       "window (else NaN)."},
      {"table_asymmetry", "its asymmetry."},
      {"bracket", "the ends of the interval of τ in which the zero of V' was sought."},
      {"noise_asymmetry",
       "marlith only: the largest, over τ = kβ/100, of the standard deviation that the counting noise gives "
       "V(τ) − V(β − τ), over V(τ) (NaN without a minimum)."},
      {"",
       "No minimum and a large asymmetry are also said in plain words, one warning line on standard error "
       "(not with --quiet); the exit status is 0."},
  };
}

// Has to agree with the format in write_transform. Sign, digit, point, ten decimals, E, its sign
// and three digits take 1 + 1 + 1 + 10 + 1 + 1 + 3 = 18 of the 19 characters, so a blank at least
// parts two fields.
std::vector<cli::text_item> transform_rows() {
  return {
      {"",
       "COUNT rows in the format (4Es19.10E3): four fields of 19 characters, each a number with one digit "
       "before the point, ten after it and a three-digit exponent, 76 characters in all:"},
      {"field 1", "τ"},
      {"field 2", "F(τ)"},
      {"field 3", "g(τ)"},
      {"field 4", "g(τ)·F(τ)"},
  };
}

// j counts from 1, so 0 is free to mean that no τ is infinite. With STEP = 1e306, OFFSET = 0 and
// COUNT = 1000, 179·STEP is still finite but 180·STEP = 1.8e308 exceeds the largest double, and
// the message names j = 180.
std::optional<cli::usage_error> check_tau_grid(const transform_settings& t) {
  const exptransform::tau_grid grid{t.tau_step, t.tau_offset, t.ntau};
  const int j = exptransform::first_infinite_tau(grid);
  if (j == 0) return std::nullopt;
  return cli::option_conflict(
      "--tau-step", "the τ grid " + cli::real_text(t.tau_step) + "·j − " + cli::real_text(t.tau_offset) + ", j = 1.." +
                        std::to_string(t.ntau) + ", reaches Infinity at j = " + std::to_string(j) +
                        " (j·STEP − OFFSET overflows double precision); give a smaller step, offset or count");
}

}  // namespace quorvel_suite::transform

namespace quorvel_suite::transform {

// The first problem found is the one reported. The reading options' check sees t.reading alone, so
// it is told separately whether a temperature is asked for and whether it is read from g·F.
std::optional<cli::usage_error> check_transform_settings(const transform_settings& t) {
  if (auto e = check_tau_grid(t)) return e;
  return check_reading_options(t.reading, t.temperature != temperature_mode::none,
                               t.temperature == temperature_mode::deconvolved);
}

}  // namespace quorvel_suite::transform
