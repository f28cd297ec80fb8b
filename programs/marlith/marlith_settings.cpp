#include "programs/marlith/marlith_settings.h"

#include "exptransform/noisy_copy.h"

#include <cmath>
#include <string>
#include <vector>

namespace exptransform {

namespace {

using row = recordio::option_row<marlith_settings>;

// The largest seed: -(2^31 - 1) is the generator's degenerate value, which
// gives a stream of zeros.
constexpr std::int32_t largest_seed = 2147483646;

const std::vector<row>& option_table() {
  static const std::vector<row> rows = [] {
    const marlith_settings d{};
    std::vector<row> r = {
        {{"thin", "K",
          "Keep one row in K: the last row of each group of K rows (rows K, 2K, …); the rows after the last "
          "full group are counted but not read.",
          std::to_string(d.thin)},
         [](marlith_settings& s, std::string_view v) { return recordio::read_count(v, 1, s.thin); }},
        {{"seed", "N",
          "Start the random generator in state N, 1 ≤ N ≤ " + std::to_string(largest_seed) +
              ". Different seeds give independent noisy copies of the same table; the same seed gives the "
              "same copy.",
          std::to_string(d.seed_state)},
         [](marlith_settings& s, std::string_view v) {
           auto p = recordio::read_integer(v, 1, largest_seed, "a seed from 1 to " + std::to_string(largest_seed),
                                           s.seed_state);
           if (p) return p;
           s.seed = -s.seed_state;
           s.seed_given = true;
           return p;
         }},
        {{"count-scale", "SCALE",
          "The count scale s of the noise √(S/s)·d; values below 1/s rounded to single precision get no "
          "noise and become 0. A positive number.",
          recordio::real_text(d.count_scale) + ", with the noise threshold " +
              recordio::single_text(d.noise_threshold, "1e-06")},
         [](marlith_settings& s, std::string_view v) {
           auto p = recordio::read_real(v, recordio::real_range::positive, s.count_scale);
           if (p) return p;
           s.noise_threshold = static_cast<double>(single_reciprocal(s.count_scale));
           return p;
         }},
    };
    append_transform_options(r);
    return r;
  }();
  return rows;
}

recordio::program_text make_text() {
  recordio::program_text t;
  t.name = "marlith";
  t.summary = "the exponential transform of a thinned, noisy copy of a tabulated spectrum";
  t.synopsis = "[OPTION]... [FILE]";
  t.description = {
      {"",
       "marlith makes a thinned, noisy copy of a spectrum S(ω) tabulated in rows of ω and S, and "
       "transforms it as tolvane does. It counts the rows of the table (n), keeps the last row of each "
       "group of K (--thin), and adds to each kept value S the synthetic counting noise √(S/s)·d, where s "
       "is the count scale and d a normal deviate of spread 32, one per kept row whatever its value, from a "
       "generator started in a fixed state (--seed). A kept value below the noise threshold (1/s rounded to single "
       "precision), zero, negative or NaN becomes 0 instead; its deviate is still drawn. The same table and "
       "seed give the same output and side file on every run."},
      {"",
       "It prints the mean and standard deviation of the deviates, then the transform of the noisy kept "
       "rows."},
  };
  const auto transform = transform_description();
  t.description.insert(t.description.end(), transform.begin(), transform.end());
  for (const auto& r : option_table()) t.options.push_back(r.doc);
  t.input = {
      {"",
       "FILE, or test_skw_av_bronze.dat in the working directory when no FILE is given; - reads standard "
       "input. A text table without a header, any number of rows: each non-blank record is one row holding "
       "ω and S(ω) as its first two numbers, separated by blanks, tabs or a comma; further numbers on a "
       "record are ignored, and blank records are skipped and not counted."},
      {"",
       "ω may be in any unit: the window and WIDTH are in that unit, τ in its inverse. S is in counts "
       "divided by the count scale. The rows should ascend in ω."},
  };
  t.output = {
      {"",
       "On standard output, first the statistics record !av= MEAN standard deviation= SD: the "
       "single-precision mean and standard deviation of the deviates, with divisor n/K (the number of kept "
       "rows when n is a multiple of K; NaN for an empty table). Then the transform rows:"},
  };
  const auto rows = transform_rows();
  t.output.insert(t.output.end(), rows.begin(), rows.end());
  t.output.push_back(
      {"",
       "Side file fort.42 in the working directory: one record per kept row, in table order: ω, the noisy "
       "S and the deviate d, each with just enough digits to read back exactly. It is created or emptied "
       "only by a run that keeps at least one row."});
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
  t.examples = {
      {"marlith > transform.txt", "Thins and transforms test_skw_av_bronze.dat in the working directory."},
      {"cd run2 && marlith --seed=2 ../spectrum.dat > transform.txt",
       "Another independent noisy copy of spectrum.dat, for error bars, in a directory of its own so that "
       "each copy keeps its fort.42 (run1 with --seed=1, run2 with --seed=2, and so on)."},
      {"marlith --thin=1 --count-scale=1e4 --window=-30,30 spectrum.dat", "Keeps every row, with more noise."},
  };
  t.files = {
      {"test_skw_av_bronze.dat", "The table read when no FILE is given."},
      {"fort.42", "The noisy kept rows."},
  };
  return t;
}

}  // namespace

std::variant<marlith_settings, recordio::usage_error> parse_marlith(std::span<const std::string_view> args) {
  return recordio::parse_arguments(args, option_table());
}

const recordio::program_text& marlith_text() {
  static const recordio::program_text text = make_text();
  return text;
}

marlith_settings marlith_settings_or_exit(int argc, const char* const* argv) {
  return recordio::settings_or_exit(parse_marlith(recordio::argument_list(argc, argv)), marlith_text());
}

}  // namespace exptransform
