// Command-line arguments, GNU style: --name=value or --name value, a name
// shortened to a prefix that only one option has, "--" ends the options,
// "-" is standard input, at most one input path. A program lists
// its options in a table of rows, each with its help text and a setter that
// turns the value text into a setting; the same table feeds --help and the
// manual page. Nothing here reads or writes a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "recordio/escape.h"
#include "recordio/progress.h"

namespace recordio = quorvel_suite::recordio;

namespace quorvel_suite::cli {

// What a command line asks for: a run, or only the help or the version text.
enum class request { run, help, version };

// The settings that every program's command line sets in the same way.
struct common_settings {
  explicit common_settings(std::string fixed_input) : input(std::move(fixed_input)) {}
  request what = request::run;
  std::string input;            // the table to read: the program's fixed name unless FILE was given
  bool input_given = false;     // FILE (or "-") was given
  bool standard_input = false;  // FILE was "-": the table comes from standard input
  bool quiet = false;           // --quiet: no warnings (never under --strict)
  bool strict = false;          // --strict: a warning about the input ends the run as a failure
  bool skip_comments = false;   // --skip-comments: records that begin with # are passed over
  recordio::progress_mode progress = recordio::progress_mode::automatic;  // --progress: the progress line of a long run
  int threads = 1;  // the threads of the run (OMP_NUM_THREADS), read once as it starts (run_main)
};

// The table as messages name it: the path as given, escaped, or "standard input".
std::string table_name(const common_settings& common);

// An argument that makes no sense. `option` is the option it concerns as the
// user spelled its name ("--poles"), or the argument itself for an unknown
// option or a second input path; `message` is the whole line without the
// program's name: "--poles: '0' is not a count of 1 or more".
struct usage_error {
  std::string option;
  std::string message;
};

// One option of a program, as --help and the manual page show it.
struct option_doc {
  std::string name;      // long name without the dashes: "poles"
  std::string value;     // name of its value ("N", "LO,HI"); empty for a flag; in brackets
                         // ("[=deconvolved]") for a value that may be left out, given only after '='
  std::string help;      // what it sets, in a sentence or two
  std::string fallback;  // the default as printed; empty when there is none to print
};

// What is wrong with a value, as the text after "--name: ", or nothing.
using problem = std::optional<std::string>;

// One row of a program's option table: the option as --help and the manual
// page show it, beside the routine that stores its value (the empty text for
// a flag) in the settings S, or says what is wrong with it.
template <class S>
struct option_row {
  option_doc doc;
  std::function<problem(S& settings, std::string_view value)> set;
};

// A flag: an option without a value; `on` sets what it asks for.
template <class S>
option_row<S> flag(std::string name, std::string help, void (*on)(S&)) {
  return {{std::move(name), "", std::move(help), ""}, [on](S& s, std::string_view) -> problem {
            on(s);
            return std::nullopt;
          }};
}

// The rows of `part` (options that set a part of the settings, such as
// `common` or `transform`) appended to `rows` for the settings S that hold
// that part in `member`.
template <class S, class Part>
void append_rows(std::vector<option_row<S>>& rows, const std::vector<option_row<Part>>& part, Part S::*member) {
  for (const auto& row : part)
    rows.push_back({row.doc, [set = row.set, member](S& s, std::string_view v) { return set(s.*member, v); }});
}

// The options that every program has, in the order --help lists them after
// the program's own: --quiet, --strict, --skip-comments, --progress, --help,
// --version. --help and --version set `what`, which ends the walk of the
// arguments at once.
const std::vector<option_row<common_settings>>& common_option_rows();

// Their documentation, as --help and the manual page show it.
const std::vector<option_doc>& common_options();

// Walks the arguments in order. A positional argument becomes common.input;
// every option must be one of `options`, and `apply` is called with its index
// and value text. A help or version request (common.what) ends the walk at
// once, so "--help --bogus" is help and "--bogus --help" an error. The first
// problem ends the walk.
std::optional<usage_error> scan_arguments(std::span<const std::string_view> args, std::span<const option_doc> options,
                                          common_settings& common,
                                          const std::function<problem(std::size_t, std::string_view)>& apply);

// The settings S (default-constructed, so holding the program's constants,
// with a member `common`) as the arguments change them, or the first usage
// error. `rows` is the whole table, the common options included. `check`
// looks at the finished settings for options that exclude or need one
// another (it may be null).
template <class S>
std::variant<S, usage_error> parse_arguments(std::span<const std::string_view> args,
                                             const std::vector<option_row<S>>& rows,
                                             std::optional<usage_error> (*check)(const S&) = nullptr) {
  std::vector<option_doc> docs;
  docs.reserve(rows.size());
  for (const auto& row : rows) docs.push_back(row.doc);
  S settings{};
  const auto error = scan_arguments(
      args, docs, settings.common, [&](std::size_t i, std::string_view value) { return rows[i].set(settings, value); });
  if (error) return *error;
  if (settings.common.what == request::run && check != nullptr) {
    if (auto e = check(settings)) return *e;
  }
  return settings;
}

// The arguments after the program name, as views.
std::vector<std::string_view> argument_list(int argc, const char* const* argv);

// A usage error for an option given together with (or without) another.
usage_error option_conflict(std::string_view option, std::string_view text);

// Value converters for the setters. Each converts the whole text with
// std::from_chars (a leading '+' is allowed), stores the value only when it
// makes sense, and otherwise says why.

// An integer from `least` to `most`; `what` names it ("a count of 1 or more").
problem read_integer(std::string_view text, std::int32_t least, std::int32_t most, std::string_view what,
                     std::int32_t& out);
// A count of `least` or more that fits in a 32-bit signed integer.
problem read_count(std::string_view text, std::int32_t least, std::int32_t& out);

// finite: any finite number; positive: above 0; non_negative: 0 or above;
// extended: any number but NaN, -inf and inf included.
enum class real_range { finite, positive, non_negative, extended };
// A binary64 number as given; never NaN, infinite only when `range` is extended.
problem read_real(std::string_view text, real_range range, double& out);

// "LO,HI" with LO < HI; with `infinite_ends`, LO may be -inf and HI inf.
problem read_range(std::string_view text, bool infinite_ends, double& lo, double& hi);

// A file name: any text but the empty one.
problem read_path(std::string_view text, std::string& out);

// A default for --help: the shortest decimal that reads back to the value.
std::string real_text(double x);
// The same for a value that is the single-precision rounding of `decimal`:
// "0.009999999776482582 (0.01 rounded to single precision)".
std::string single_text(double x, std::string_view decimal);

// --header-records=N as --help and the manual page show it, with the
// program's default.
option_doc header_records_doc(std::int32_t fallback);

// The option's row for settings S with a member `header_records` (its default
// the program's): a count of 0 or more.
template <class S>
option_row<S> header_records_row() {
  return {header_records_doc(S{}.header_records),
          [](S& s, std::string_view v) { return read_count(v, 0, s.header_records); }};
}

}  // namespace quorvel_suite::cli
