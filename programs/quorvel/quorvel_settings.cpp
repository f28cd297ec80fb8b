#include "programs/quorvel/quorvel_settings.h"

#include <vector>

namespace dispersion {

namespace {

using row = recordio::option_row<quorvel_settings>;
using recordio::problem;

const std::vector<row>& option_table() {
  static const quorvel_settings d{};
  static const std::vector<row> rows = {
      {{"header-records", "N",
        "Skip the first N non-blank records of the table as its header; blank records are not counted.",
        std::to_string(d.header_records)},
       [](quorvel_settings& s, std::string_view v) { return recordio::read_count(v, 0, s.header_records); }},
      {{"pole-range", "LO,HI",
        "The poles run from LO, the first pole, towards HI, which is never itself a pole: pole i is "
        "LO + (i − 1)·(HI − LO)/N for i = 1..N. LO and HI are finite and LO < HI.",
        recordio::real_text(d.lowest_pole) + "," + recordio::real_text(d.highest_pole)},
       [](quorvel_settings& s, std::string_view v) {
         return recordio::read_range(v, false, s.lowest_pole, s.highest_pole);
       }},
      {{"poles", "N", "The number N of poles, one output row each.", std::to_string(d.poles)},
       [](quorvel_settings& s, std::string_view v) { return recordio::read_count(v, 1, s.poles); }},
      {{"accuracy", "EPS",
        "The relative accuracy asked of the adaptive quadrature, a positive number. A smaller value costs "
        "more integrand evaluations per pole.",
        recordio::real_text(d.accuracy)},
       [](quorvel_settings& s, std::string_view v) {
         return recordio::read_real(v, recordio::real_range::positive, s.accuracy);
       }},
      {{"exact", "",
        "Print the exact principal value of the table as quorvel interpolates it (linear between rows, "
        "extended as an odd function) instead of the quadrature's value: the same rows, format and poles. "
        "The table's frequencies must not decrease. A pole exactly on a jump of the interpolated table (two "
        "rows at one frequency, or ω = 0 when χ''(0) is not 0) gets the value +Infinity or −Infinity, the sign "
        "of the jump, and one warning gives the count of such poles.",
        ""},
       [](quorvel_settings& s, std::string_view) -> problem {
         s.exact = true;
         return std::nullopt;
       }},
      {{"check", "",
        "Make the default run, unchanged on standard output and in fort.21, and report on standard error every "
        "pole where the quadrature's value q differs from the exact value x by more than "
        "FACTOR·(1 + |x|), worst first, with the pole, both values and the difference, then one summary line. "
        "The table's frequencies must not decrease.",
        ""},
       [](quorvel_settings& s, std::string_view) -> problem {
         s.check = true;
         return std::nullopt;
       }},
      {{"check-factor", "FACTOR", "The factor of --check's test, a positive number; implies --check.",
        recordio::real_text(d.check_factor)},
       [](quorvel_settings& s, std::string_view v) {
         s.check = true;
         return recordio::read_real(v, recordio::real_range::positive, s.check_factor);
       }},
      {{"check-report", "FILE", "Write --check's report to FILE instead of standard error; implies --check.", ""},
       [](quorvel_settings& s, std::string_view v) {
         s.check = true;
         return recordio::read_path(v, s.check_report);
       }},
      {{"check-status", "",
        "End with exit status 1 when --check's report lists any pole (for scripts); implies --check.", ""},
       [](quorvel_settings& s, std::string_view) -> problem {
         s.check = true;
         s.check_status = true;
         return std::nullopt;
       }},
  };
  return rows;
}

// --check prints the quadrature's values and compares them with the exact
// ones, --exact prints the exact ones: the two exclude each other.
std::optional<recordio::usage_error> check_combination(const quorvel_settings& s) {
  if (s.exact && s.check) return recordio::option_conflict("--exact", "cannot be combined with --check or its options");
  return std::nullopt;
}

recordio::program_text make_text() {
  recordio::program_text t;
  t.name = "quorvel";
  t.summary = "the Kramers-Kronig transform of a tabulated imaginary part";  // ASCII: whatis reads it
  t.synopsis = "[OPTION]... [FILE]";
  t.description = {
      {"",
       "quorvel computes the Kramers–Kronig partner χ' of the imaginary part χ''(ω) of a response "
       "function, tabulated for ω ≥ 0. It extends χ'' to negative frequencies as an odd function, "
       "interpolates it linearly between rows, and for each pole w prints "
       "χ'(w) = −(1/π) P∫ χ''(x)/(w − x) dx over [−W, W], W the last frequency of the table."},
      {"",
       "The principal value is taken by adaptive 8- and 16-point Gauss–Legendre quadrature, with the "
       "interval around the pole folded onto itself so that the singular parts cancel. A few poles may be "
       "off by several percent on a smooth table when the quadrature accepts a wide piece by chance: "
       "--check lists them, --exact avoids them."},
  };
  for (const auto& r : option_table()) t.options.push_back(r.doc);
  t.input = {
      {"",
       "FILE, or test.dat in the working directory when no FILE is given; - reads standard input. The "
       "first N non-blank records (--header-records, default 13) are a header whose text is not "
       "interpreted; blank records anywhere are skipped and not counted. Every further non-blank record is "
       "one data row of at least five numbers, separated by blanks, tabs or a comma:"},
      {"column 1", "a label: every output row shows the label of the last data row"},
      {"column 2", "the frequency ω, from 0 upwards, increasing"},
      {"columns 3, 4", "read and ignored, as is everything after column 5"},
      {"column 5", "χ''(ω)"},
      {"",
       "The frequencies and the poles share one unit, whatever it is; χ' comes out in the unit of χ''. The "
       "table needs at least two data rows."},
  };
  t.output = {
      {"",
       "One row per pole on standard output, in the format (3Es15.7): three fields of 15 characters, each "
       "a number with one digit before the point and seven after it, 45 characters in all:"},
      {"field 1", "the label (column 1 of the last data row)"},
      {"field 2", "the pole w"},
      {"field 3", "χ'(w)"},
      {"",
       "A pole on an end of the range (w = −W or W) is preceded by a line that begins with *****ZOLK R104 "
       "RCAUCH ... SINGULARITY AT END POINT and gives the range and the pole, and its value is printed as −0. Poles "
       "with |w| > W lie outside the range and are integrated as an ordinary integral."},
      {"",
       "Side file fort.21 in the working directory: one record ZOLK R104 RCAUCH ... TOO HIGH ACCURACY "
       "REQUIRED, with the piece and the pole, each time the folded integral around a pole "
       "reaches its halving limit (a pole on a step of the table, for instance); that pole's value then "
       "carries the unresolved piece. The file is created or replaced only by a run that writes such a "
       "record."},
      {"",
       "--check's report: a heading, then one line per listed pole, worst first, with the pole, the "
       "quadrature's value, the exact value and their difference in fields like those of the rows, then one "
       "summary line (how many poles, the largest difference and where); the summary alone when no pole is "
       "listed."},
      {"",
       "Warnings on standard error, one line each, name the file and the record of what is almost surely a "
       "mistake, and say what to do: a header record of numbers only, a row short of five numbers (every later "
       "row is shifted), the first decreasing frequency, a table that starts above ω = 0, the accuracy records "
       "written to fort.21, and why polint stops. --quiet silences them; the rows do not change."},
  };
  t.exit_status = {
      {"0",
       "A normal run; also the stop \"STOP failure in polint\" on standard error (rows 1 and 2 of the "
       "table share a frequency and a lookup falls at or below it), after which the rows printed so far "
       "are kept."},
      {"1",
       "A failure, with a message on standard error: a missing or unreadable table, a short header, a "
       "malformed number, a row with fewer than five numbers, fewer than two data rows, output that "
       "cannot be written. With --check-status: --check's report lists a pole."},
      {"2",
       "A usage error: an unknown option, a missing value or one that makes no sense; nothing is read or "
       "written. With --exact or --check: a table whose frequencies decrease, whose last frequency is not "
       "above 0, or whose rows 1 and 2 share a frequency above 0; nothing is written."},
  };
  t.examples = {
      {"quorvel > chi1.txt", "Transforms test.dat in the working directory."},
      {"quorvel --header-records=1 --pole-range=-30,30 data.csv > chi1.txt",
       "A table with one header line, in meV, on poles from −30 to 30."},
      {"generate-table | quorvel - > chi1.txt", "Reads the table from standard input."},
      {"quorvel --check-report=spikes.txt table.dat > chi1.txt",
       "The default run, and a list of the poles where the quadrature is off."},
  };
  t.files = {
      {"test.dat", "The table read when no FILE is given."},
      {"fort.21",
       "The accuracy records of the quadrature, in the working directory, written only when there are some. "
       "It replaces the fort.21 there whole when the run ends (two runs at once: the one that ends last); a run "
       "that writes none leaves an earlier one, with a warning."},
  };
  return t;
}

}  // namespace

std::variant<quorvel_settings, recordio::usage_error> parse_quorvel(std::span<const std::string_view> args) {
  return recordio::parse_arguments(args, option_table(), check_combination);
}

const recordio::program_text& quorvel_text() {
  static const recordio::program_text text = make_text();
  return text;
}

quorvel_settings quorvel_settings_or_exit(int argc, const char* const* argv) {
  return recordio::settings_or_exit(parse_quorvel(recordio::argument_list(argc, argv)), quorvel_text());
}

}  // namespace dispersion
