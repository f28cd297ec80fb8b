// The settings of a tolvane run: the program's constants as defaults, changed
// by the command line. The same option table feeds --help and the manual page.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "cli/manual.h"
#include "cli/options.h"
#include "programs/transform/transform_settings.h"

namespace exptransform {

struct tolvane_settings {
  cli::common_settings common{"test_skw.dat"};
  std::int32_t header_records = 0;  // non-blank records skipped before the rows
  std::int32_t rows = 12090;        // the rows read (one read statement each), and m for exptrans
  bool all_rows = false;            // --all-rows: every row up to the end of the table instead
  transform_settings transform{-8.0};
};

// The settings for the arguments after the program name, or the first usage error.
std::variant<tolvane_settings, cli::usage_error> parse_tolvane(std::span<const std::string_view> args);

// The description behind --help, --version and the manual page.
const cli::program_text& tolvane_text();

// For main(): the settings of the run. For --help, --version and a usage
// error it throws the run's end instead (cli::settings_for_run), before any
// file is read or written; run_program turns that into the exit status.
tolvane_settings tolvane_settings_from_arguments(int argc, const char* const* argv);

}  // namespace exptransform
