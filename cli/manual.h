// What a program says about itself: the --help text, the --version line and
// the manual page, all from one description, and the ends of a command line
// that asks for no run (help, version, usage error).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/options.h"

namespace quorvel_suite::cli {

// A paragraph (empty tag), or a tagged entry: a column, an exit status, a
// command line, a file name, with its explanation.
struct text_item {
  std::string tag;
  std::string text;
};

// A program's description, sections in manual-page order. Texts are plain
// UTF-8 without markup; --help wraps them, the page leaves filling to roff.
struct program_text {
  std::string name;      // "quorvel"
  std::string summary;   // the NAME line after the dash: lower case, no full stop, ASCII (whatis reads it)
  std::string synopsis;  // after the name: "[OPTION]... [FILE]"
  // Two or three command lines, each with a line of text, that get a user
  // going: the first screen of --help shows them before the options.
  std::vector<text_item> first_steps;
  std::vector<text_item> description;
  std::vector<option_doc> options;  // the program's own; the common ones follow them
  std::vector<text_item> input;
  std::vector<text_item> output;
  std::vector<text_item> exit_status;
  std::vector<text_item> environment;  // after the program's own, every program's (OMP_NUM_THREADS)
  std::vector<text_item> examples;
  std::vector<text_item> files;
  std::vector<text_item> see_also;  // the other programs of the suite and the README follow
};

// "<name> (quorvel-suite) <version>" and a line feed.
std::string version_text(const program_text& text);

// The --help text: usage, the one-line summary, the first steps, every option
// with its default, description, input, output, exit statuses, environment,
// examples, files, see also; lines of at most 79 columns.
std::string help_text(const program_text& text);

// The manual page in roff (man macros), section 1: the same sections, the first
// steps after the synopsis and the description before the options.
std::string man_page(const program_text& text);

// "<program>: <message> (try '<program> --help')", the usage-error line.
std::string usage_line(std::string_view program, const usage_error& error);

// Ends the run for a command line that asks for no run; call it before the
// run starts. Help and version go to standard output and the run ends with
// run_ended{0} (run_program: status 0; 1, with a message, when they cannot be
// written); a usage error throws run_failure with status 2, whose line is
// usage_line's.
[[noreturn]] void answer_request(const program_text& text, request what);
[[noreturn]] void end_with_usage_error(std::string_view program, const usage_error& error);

// The settings of a run: returns them when the command line asks for a run,
// and otherwise throws the end of the run as above (run_program then turns it
// into the message and the exit status).
// `text` is the description, or a function returning it that is called only
// when the command line asks for no run (a run then never builds its manual).
template <class S, class T>
S settings_for_run(std::variant<S, usage_error> parsed, const T& text) {
  const auto described = [&]() -> const program_text& {
    if constexpr (std::is_invocable_v<const T&>) {
      return text();
    } else {
      return text;
    }
  };
  if (const auto* e = std::get_if<usage_error>(&parsed)) end_with_usage_error(described().name, *e);
  S settings = std::get<S>(std::move(parsed));
  if (settings.common.what != request::run) answer_request(described(), settings.common.what);
  return settings;
}

}  // namespace quorvel_suite::cli
