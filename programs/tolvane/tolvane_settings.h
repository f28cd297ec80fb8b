// The settings of a tolvane run: the program's constants as defaults, changed
// by the command line. The same option table feeds --help and the manual page.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "programs/transform/transform_settings.h"
#include "recordio/manual.h"
#include "recordio/options.h"

namespace exptransform {

struct tolvane_settings {
  recordio::common_settings common{"test_skw.dat"};
  std::int32_t header_records = 0;  // non-blank records skipped before the rows
  std::int32_t rows = 12090;        // the rows read (one read statement each), and m for exptrans
  bool all_rows = false;            // --all-rows: every row up to the end of the table instead
  transform_settings transform{-8.0};
};

// The settings for the arguments after the program name, or the first usage error.
std::variant<tolvane_settings, recordio::usage_error> parse_tolvane(std::span<const std::string_view> args);

// The description behind --help, --version and the manual page.
const recordio::program_text& tolvane_text();

// For main(): the settings of the run; --help, --version and a usage error
// end the process here, before any file is read or written.
tolvane_settings tolvane_settings_or_exit(int argc, const char* const* argv);

}  // namespace exptransform
