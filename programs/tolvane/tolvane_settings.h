// The settings of a tolvane run: the program's constants as defaults, changed
// by the command line. The same option table feeds --help and the manual page.
#pragma once

#include <cstdint>
#include <string_view>

#include "cli/command_line.h"
#include "cli/manual.h"
#include "cli/options.h"
#include "programs/transform/transform_settings.h"

namespace quorvel_suite::tolvane {

struct tolvane_settings {
  cli::common_settings common{"test_skw.dat"};
  std::int32_t header_records = 0;  // non-blank records skipped before the rows
  std::int32_t rows = 12090;        // the rows read (one read statement each), and m for exptrans
  bool all_rows = false;            // --all-rows: every row up to the end of the table instead
  transform::transform_settings transform{exptransform::plain_window_low};
};

// The command line: the option table (it feeds --help and the manual page
// too), the settings for the arguments after the program name or the first
// usage error (parse), the description (text), and the settings of a run for
// main (settings_from_arguments).
const cli::command_line<tolvane_settings>& tolvane_command_line();

}  // namespace quorvel_suite::tolvane
