/*
 * Defines the command line of marlith: its options, the checks on their combinations, and the text
 * of its help and manual page. Each option row pairs its wording with a function that stores the
 * value in a marlith_settings, and the options shared with the transform are appended through the
 * transform member. Rules that involve more than one setting are kept in check_settings.
 * marlith_command_line joins the table, the check and the text builder in one object, which
 * callers share.
 */
#include "programs/marlith/marlith_settings.h"

#include <quorvel-suite/exptransform/noisy_copy.h>

#include "recordio/header_records.h"

#include <cmath>
#include <string>
#include <vector>

namespace quorvel_suite::marlith {

namespace {

using row = cli::option_row<marlith_settings>;

// Builds the rows in the order written here, marlith's own first and the shared transform options
// after them. A row's function returns a usage error, or an empty result when the value was
// accepted.
std::vector<row> option_table() {
  // A settings object with nothing changed. The default values shown in the help are mostly taken
  // from it, so they follow the initialisers in the header.
  const marlith_settings d{};
  std::vector<row> r = {
      cli::header_records_row<marlith_settings>(),
      {{"thin", "K",
        "Keep one row in K: the last row of each group of K rows (rows K, 2K, …); the rows after the last "
        "full group are counted but not read.",
        std::to_string(d.thin)},
       [](marlith_settings& s, std::string_view v) { return cli::read_count(v, 1, s.thin); }},
      {{"seed", "N",
        "Start the random generator in state N, 1 ≤ N ≤ " + std::to_string(exptransform::largest_seed) +
            ". Different seeds give independent noisy copies of the same table; the same seed gives the "
            "same copy.",
        std::to_string(d.seed_state)},
       [](marlith_settings& s, std::string_view v) {
         // The accepted range starts at 1, so the negation below can give neither 0 nor an
         // overflow.
         auto p = cli::read_integer(v, 1, exptransform::largest_seed,
                                    "a seed from 1 to " + std::to_string(exptransform::largest_seed), s.seed_state);
         // A value in p is an error: return it before the fields that depend on seed_state are
         // touched.
         if (p) return p;
         // Both forms of the seed must change together: --seed=7 leaves seed_state at 7, which the
         // ensemble counts up from, and seed at -7, which is what a single run hands to the
         // generator.
         s.seed = -s.seed_state;
         s.seed_given = true;
         return p;
       }},
      {{"count-scale", "SCALE",
        "The count scale s of the noise √(S/s)·d; values below 1/s rounded to single precision get no "
        "noise and become 0. A positive number.",
        cli::real_text(d.count_scale) + ", with the noise threshold " + cli::single_text(d.noise_threshold, "1e-06")},
       [](marlith_settings& s, std::string_view v) {
         // Only positive values pass, which the reciprocal below and the division by the scale in
         // the noise both need.
         auto p = cli::read_real(v, cli::real_range::positive, s.count_scale);
         if (p) return p;
         // The threshold is derived from the scale and must be renewed with it, or values would
         // still be cut at the limit of the old scale. With --count-scale=1e4 it becomes 1/10000
         // rounded to single precision, and is then held as a double.
         s.noise_threshold = static_cast<double>(exptransform::single_reciprocal(s.count_scale));
         return p;
       }},
      {{"ensemble", "N",
        "Make N noisy copies of the kept rows, from the seeds SEED, SEED+1, …, SEED+N−1 (SEED of --seed), "
        "each as one run with that seed makes it, on every thread, and print per τ the mean and the "
        "standard deviation of F and of g·F over them (with --temperature, the mean, standard deviation and "
        "standard error of β) instead of the rows; see the output. fort.42 and the statistics record are "
        "those of SEED alone. N ≥ 2.",
        ""},
       [](marlith_settings& s, std::string_view v) { return cli::read_count(v, 2, s.ensemble); }},
      cli::flag<marlith_settings>(
          "noise-free",
          "Transform the kept rows without the noise, as the noise finds them (a value below the noise "
          "threshold still becomes 0), for a comparison with the noisy transform of the same thinned table "
          "and window. The deviates are drawn and their statistics printed as always; no fort.42 is written, "
          "and one left by a noisy run stays as it is.",
          [](marlith_settings& s) { s.noise_free = true; }),
  };
  // The shared rows work on a transform_settings; the member pointer directs them to the one
  // inside marlith_settings. Their defaults come from d.transform and not from a fresh object,
  // because marlith starts its transform with noisy_window_low.
  cli::append_rows(r, transform::transform_option_rows(d.transform), &marlith_settings::transform);
  return r;
}

// Assembles the help and manual text section by section. Much of it describes behaviour that is
// coded elsewhere, so a change to the output, the defaults or the exit codes has to be carried
// into these strings by hand.
cli::program_text make_text() {
  cli::program_text t;
  t.name = "marlith";
  t.summary = "the exponential transform of a thinned, noisy copy of a tabulated spectrum";
  t.synopsis = "[OPTION]... [FILE]";
  t.first_steps = {
      {"marlith > transform.txt", "A noisy copy of test_skw_av_bronze.dat (to fort.42), its statistics and F(τ)."},
      {"marlith --skip-comments --window=-40,40 spectrum.csv > transform.txt",
       "A CSV of ω and S under # lines; S in counts over --count-scale (1e6)."},
      {"marlith --ensemble=100 spectrum.dat > mean_sd.txt",
       "The mean and standard deviation of F over 100 noisy copies."},
  };
  // The figures in this prose are literals, such as the spread 32 of the deviates; they don't
  // follow the constants used by the calculation.
  t.description = {
      {"",
       "marlith makes a thinned, noisy copy of a spectrum S(ω) tabulated in rows of ω and S, and "
       "transforms it as tolvane does. It counts the rows of the table (n), keeps the last row of each "
       "group of K (--thin), and adds to each kept value S the synthetic counting noise √(S/s)·d, where s "
       "is the count scale and d a normal deviate of spread 32, one per kept row whatever its value, from a "
       "generator started in a fixed state (--seed). A kept value below the noise threshold (1/s rounded to single "
       "precision), zero, negative or NaN becomes 0 instead; its deviate is still drawn. When the threshold "
       "sets more than half of the kept values above 0 to 0 (a table whose S is not in counts at the count "
       "scale), a warning line gives the count and the scale. The same table and seed give the same output "
       "and side file on every run."},
      {"",
       "It prints the mean and standard deviation of the deviates, then the transform of the noisy kept "
       "rows."},
  };
  // Kept in a named variable because begin and end must come from the same object; calling the
  // function twice would give iterators into two different vectors.
  const auto transform = transform::transform_description();
  t.description.insert(t.description.end(), transform.begin(), transform.end());
  // The default table name and the default of 0 header records are written out here as well as in
  // marlith_settings, so the two places must be changed together.
  t.input = {
      {"",
       "FILE, or test_skw_av_bronze.dat in the working directory when no FILE is given; - reads standard "
       "input. A text table of any number of rows: the first N non-blank records (--header-records, default "
       "0) are a header whose text is not interpreted; every further non-blank record is one row holding "
       "ω and S(ω) as its first two numbers, separated by blanks, tabs or a comma; further numbers on a "
       "record are ignored, and blank records are skipped and not counted."},
      {"",
       "ω may be in any unit: the window and WIDTH are in that unit, τ in its inverse. S is in counts "
       "divided by the count scale. The rows should ascend in ω."},
  };
  // The sections of the output are appended in reading order: the statistics record, the transform
  // rows, the temperature report, the reading report, the ensemble and last the side file.
  t.output = {
      {"",
       "On standard output, first the statistics record !av= MEAN standard deviation= SD: the "
       "single-precision mean and standard deviation of the deviates, with divisor n/K (the number of kept "
       "rows when n is a multiple of K; NaN for an empty table). Then the transform rows:"},
  };
  const auto rows = transform::transform_rows();
  t.output.insert(t.output.end(), rows.begin(), rows.end());
  // This has to come before the ensemble items, which refer back to it with "as above" for the
  // minimised, window and fwhm records and for the reasons of a minimum.
  const auto report = transform::temperature_report();
  t.output.insert(t.output.end(), report.begin(), report.end());
  const auto reading = transform::reading_report();
  t.output.insert(t.output.end(), reading.begin(), reading.end());
  // The wording must match what write_ensemble prints: the five fields in the order of its row,
  // and the record names in the order of the beta report. A row of 5 fields of 19 characters gives
  // the 95 stated.
  const std::vector<cli::text_item> ensemble = {
      {"",
       "With --ensemble=N, after the statistics record (that of SEED), in place of the rows, COUNT rows in the "
       "format (5Es19.10E3), 95 characters, over the N realisations of the seeds SEED to SEED+N−1 (the "
       "standard deviation with divisor N − 1; taken in the order of the seeds, so the same on every number "
       "of threads):"},
      {"field 1", "τ"},
      {"field 2", "the mean of F(τ)"},
      {"field 3", "the standard deviation of F(τ)"},
      {"field 4", "the mean of g(τ)·F(τ)"},
      {"field 5", "the standard deviation of g(τ)·F(τ)"},
      {"",
       "With --ensemble=N and --temperature, after the statistics record, records of a name and its values "
       "as above: minimised, window and fwhm as for one run, then"},
      {"realisations", "N."},
      {"seeds", "SEED and SEED+N−1."},
      {"minima", "the number of realisations whose V has a minimum."},
      {"beta_mean", "the mean of β over them (NaN for none),"},
      {"beta_sd", "its standard deviation, divisor one less than minima (NaN for fewer than 2),"},
      {"beta_se", "its standard error, beta_sd/√minima,"},
      {"T_of_beta_mean", "1/beta_mean,"},
      {"asymmetry_mean", "the mean asymmetry over them,"},
      {"noise_asymmetry",
       "the asymmetry the counting noise gives by itself at beta_mean (over the kept rows as the noise "
       "finds them); a mean asymmetry above 1e-04 and above 5 times this is said in a warning line;"},
      {"seed",
       "then one record per realisation in the order of the seeds: seed K beta β REASON, REASON as "
       "minimum above (β NaN where there is no minimum)."},
      {"", "Realisations without a minimum are said in one warning line on standard error."},
  };
  t.output.insert(t.output.end(), ensemble.begin(), ensemble.end());
  t.output.push_back(
      {"",
       "Side file fort.42 in the working directory: one record per kept row, in table order: ω, the noisy "
       "S and the deviate d, each with just enough digits to read back exactly. It is created or emptied "
       "only by a run that keeps at least one row, and not by --noise-free. With --ensemble it holds the "
       "realisation of SEED."});
  t.exit_status = {
      {"0", "A normal run."},
      {"1",
       "A failure, with a message on standard error: a missing or unreadable table, a header line or a row "
       "with a single number that runs the reading short, output that cannot be written. fort.42 then "
       "holds the groups finished before it."},
      {"2",
       "A usage error: an unknown option, a missing value or one that makes no sense; nothing is read or "
       "written."},
  };
  // In the example with --count-scale=1e4 the noise √(S/s)·d is ten times that of a scale of 1e6,
  // since s is 100 times smaller, and --thin=1 makes every row the last of its own group.
  t.examples = {
      {"marlith --header-records=1 spectrum.csv > transform.txt", "A table under one header line."},
      {"cd run2 && marlith --seed=2 ../spectrum.dat > transform.txt",
       "Another independent noisy copy of spectrum.dat, for error bars, in a directory of its own so that "
       "each copy keeps its fort.42 (run1 with --seed=1, run2 with --seed=2, and so on)."},
      {"marlith --thin=1 --count-scale=1e4 --window=-30,30 spectrum.dat", "Keeps every row, with more noise."},
      {"marlith --ensemble=100 --temperature > beta.txt",
       "β of 100 noisy copies of test_skw_av_bronze.dat, with its standard deviation and standard error."},
  };
  t.files = {
      {"test_skw_av_bronze.dat", "The table read when no FILE is given."},
      {"fort.42",
       "The noisy kept rows, in the working directory. It replaces the fort.42 there whole when the run ends "
       "(two runs at once: the one that ends last); a run killed by SIGKILL leaves the earlier file."},
  };
  return t;
}

}  // namespace

namespace {

// The seeds of an ensemble must all be seeds.
std::optional<cli::usage_error> check_settings(const marlith_settings& s) {
  // Returns the first error found, so a fault in the transform options is reported ahead of a
  // conflict over --ensemble. The seed check relies on seed_state and ensemble together and can't
  // be done while a single option is read.
  if (auto e = transform::check_transform_settings(s.transform)) return e;
  // An ensemble of 0 means that the option was not given, so both checks below pass over ordinary
  // runs.
  if (s.ensemble > 0 && s.noise_free)
    return cli::option_conflict("--ensemble", "every copy of --noise-free would be the same");
  // The sum is formed in 64 bits because it can exceed 32. Where the largest seed is 2147483646,
  // seed 2147483600 with 100 copies would end at 2147483699 and is refused, while seed 2147483547
  // ends exactly on the limit and is accepted.
  if (s.ensemble > 0 && static_cast<std::int64_t>(s.seed_state) + s.ensemble - 1 > exptransform::largest_seed)
    return cli::option_conflict("--ensemble",
                                "the seeds " + std::to_string(s.seed_state) + " to " +
                                    std::to_string(static_cast<std::int64_t>(s.seed_state) + s.ensemble - 1) +
                                    " go beyond the largest seed, " + std::to_string(exptransform::largest_seed));
  // An empty result means that the settings were accepted.
  return std::nullopt;
}

}  // namespace

const cli::command_line<marlith_settings>& marlith_command_line() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers. The language makes this initialisation happen once even when threads call
  // together. make_text is handed over as a function, not as finished text.
  static const cli::command_line<marlith_settings> line("marlith", option_table(), check_settings, make_text);
  return line;
}

}  // namespace quorvel_suite::marlith
