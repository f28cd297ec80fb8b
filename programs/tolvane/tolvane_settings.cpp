/*
 * Builds the command line of tolvane from three parts: a table of options that write into the
 * settings, a check of the transform settings, and the manual text. The table puts the program's
 * own rows first and then those shared by the transform programs, redirected to the nested
 * transform settings. The manual text is assembled in the same way, own paragraphs around shared
 * ones. The finished object is built once, on the first call of the accessor, and handed out by
 * reference.
 */
#include "programs/tolvane/tolvane_settings.h"

#include <string>
#include <vector>

#include "recordio/header_records.h"

namespace quorvel_suite::tolvane {

namespace {

using row = cli::option_row<tolvane_settings>;

std::vector<row> option_table() {
  // A default-constructed settings object supplies the defaults shown in the help, so the option
  // table follows a change of them in the struct.
  const tolvane_settings d{};
  std::vector<row> r = {
      cli::header_records_row<tolvane_settings>(),
      {{"rows", "N",
        "Read the first N rows of the table (non-blank records); the table must have at least N. Rows after "
        "them are not read.",
        std::to_string(d.rows)},
       [](tolvane_settings& s, std::string_view v) {
         // Clearing the flag lets the later option win: --all-rows --rows=5 reads 5 rows, while
         // --rows=5 --all-rows reads them all. The count must be at least 1.
         s.all_rows = false;
         return cli::read_count(v, 1, s.rows);
       }},
      cli::flag<tolvane_settings>(
          "all-rows", "Read every row up to the end of the table. The later of --rows and --all-rows counts.",
          [](tolvane_settings& s) { s.all_rows = true; }),
  };
  // The member pointer lets rows written for transform_settings act on the transform part of these
  // settings.
  cli::append_rows(r, transform::transform_option_rows(d.transform), &tolvane_settings::transform);
  return r;
}

cli::program_text make_text() {
  cli::program_text t;
  t.name = "tolvane";
  t.summary = "the two-sided exponential transform of a tabulated spectrum";
  t.synopsis = "[OPTION]... [FILE]";
  t.first_steps = {
      {"tolvane > transform.txt",
       "F(τ) of the first 12090 rows of test_skw.dat, over −8 ≤ ω ≤ 8, for τ = −0.29 … 9.7."},
      {"tolvane --skip-comments --all-rows --window=-40,40 spectrum.csv > F.txt",
       "Every row of a CSV of ω and S under # lines; the window in the unit of ω."},
      {"tolvane --all-rows --window=-40,40 --temperature spectrum.dat",
       "β and T = 1/β from the minimum of F, for a spectrum in detailed balance."},
  };
  t.description = {
      {"",
       "tolvane reads a spectrum S(ω) tabulated in rows of ω and S, and computes its two-sided exponential "
       "(Laplace) transform F(τ) over a frequency window, on a grid of τ values."},
  };
  const auto transform = transform::transform_description();
  // The shared paragraphs go between the introduction above and the note on detailed balance
  // below.
  t.description.insert(t.description.end(), transform.begin(), transform.end());
  t.description.push_back(
      {"", "For a spectrum in detailed balance, S(−ω) = e^(−βω) S(ω), F is symmetric about τ = β/2."});
  // The 12090 here and in the first steps is typed out, unlike the one in the option table, so it
  // has to be changed by hand together with the default.
  t.input = {
      {"",
       "FILE, or test_skw.dat in the working directory when no FILE is given; - reads standard input. A "
       "text table: the first N non-blank records (--header-records, default 0) are a header whose text is "
       "not interpreted; every further non-blank record is one row holding ω and S(ω) as its first two "
       "numbers, separated by blanks, tabs or a comma; further numbers on a record are ignored, and blank "
       "records are skipped and not counted. tolvane reads the first N rows (--rows, default 12090), or "
       "all of them (--all-rows); a table with fewer rows ends the run with a message."},
      {"",
       "ω may be in any unit: the window and WIDTH are in that unit, τ in its inverse. The rows should "
       "ascend in ω; a descending table gives −F."},
  };
  t.output = transform::transform_rows();
  // front() needs a non-empty list, so transform_rows() has to return at least one item.
  t.output.front().text = "On standard output, " + t.output.front().text;
  const auto report = transform::temperature_report();
  t.output.insert(t.output.end(), report.begin(), report.end());
  // This must stay behind the temperature report, because its first item refers to the records
  // above it.
  const auto reading = transform::reading_report();
  t.output.insert(t.output.end(), reading.begin(), reading.end());
  t.output.push_back({"", "No side file is written."});
  t.exit_status = {
      {"0", "A normal run."},
      {"1",
       "A failure, with a message on standard error that names the file and the record: a missing or "
       "unreadable table, fewer rows than asked for, a header line or a malformed number, output that "
       "cannot be written. No row has been written then."},
      {"2",
       "A usage error: an unknown option, a missing value or one that makes no sense; nothing is read or "
       "written."},
  };
  t.examples = {
      {"tolvane --header-records=1 --all-rows spectrum.csv > transform.txt",
       "Every row of a table under one header line."},
      {"tolvane --all-rows --window=-40,40 spectrum.dat > transform.txt",
       "Every row of spectrum.dat, over the window −40 ≤ ω ≤ 40."},
      {"tolvane --tau-step=0.001 --tau-offset=0 --tau-count=500 - < spectrum.dat",
       "τ = 0.001, 0.002, …, 0.5; the first 12090 rows of the table on standard input."},
  };
  t.files = {
      {"test_skw.dat", "The table read when no FILE is given."},
  };
  return t;
}

}  // namespace

const cli::command_line<tolvane_settings>& tolvane_command_line() {
  // A function-local static is initialised once, even with several threads calling, and the
  // reference stays valid until the program exits. The unary plus turns the captureless lambda
  // into a plain function pointer; make_text is likewise passed as a function, not called here.
  static const cli::command_line<tolvane_settings> line(
      "tolvane", option_table(),
      +[](const tolvane_settings& s) { return transform::check_transform_settings(s.transform); }, make_text);
  return line;
}

}  // namespace quorvel_suite::tolvane
