// The settings of a quorvel run: the program's constants as defaults, changed
// by the command line. The same option table feeds --help and the manual page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <quorvel-suite/dispersion/beyond_table.h>
#include <quorvel-suite/dispersion/check.h>
#include <quorvel-suite/dispersion/defaults.h>
#include <quorvel-suite/dispersion/kramers_kronig.h>

#include "cli/command_line.h"
#include "cli/manual.h"
#include "cli/options.h"

namespace quorvel_suite::quorvel {

// The most columns a row may be asked to hold with --columns.
inline constexpr std::int32_t most_columns = 64;

struct quorvel_settings {
  cli::common_settings common{"test.dat"};
  std::int32_t header_records = 13;                        // non-blank records skipped before the data rows
  double lowest_pole = dispersion::default_lowest_pole;    // the first pole
  double highest_pole = dispersion::default_highest_pole;  // the upper end of the pole range, never a pole itself
  std::int32_t poles = dispersion::default_pole_count;     // pole i is (i - 1) * ((highest - lowest) / poles) + lowest
  bool pole_grid_given = false;                            // --pole-range or --poles was given
  bool poles_at_rows = false;                      // --poles-at-rows: a pole at each distinct frequency of the table
  std::string poles_file;                          // --poles-file: the poles, one per record; empty for the grid
  std::int32_t omega_column = 2;                   // --columns: the columns (from 1) of the frequency
  std::int32_t chi_column = 5;                     //   and of the imaginary part
  double accuracy = dispersion::default_accuracy;  // passed to rcauch; never below lowest_accuracy
  bool exact = false;                              // --exact: the exact principal value of the interpolated table
  bool check = false;                              // --check: the default run plus a report against the exact values
  double check_factor = dispersion::check_factor;  // --check reports |q - x| > check_factor * (S + |x|)
  std::string check_report;                        // --check-report: the report's file; empty for standard error
  bool check_status = false;                       // --check-status: a non-empty report gives exit status 1
  dispersion::beyond_options beyond;               // --anchor and --tail: what is added beyond the end of the table
};

// The command line: the option table (it feeds --help and the manual page
// too), the settings for the arguments after the program name or the first
// usage error (parse), the description (text), and the settings of a run for
// main (settings_from_arguments).
const cli::command_line<quorvel_settings>& quorvel_command_line();

}  // namespace quorvel_suite::quorvel
