// A program's command line, written once for the three programs: its option
// table (the program's own rows, then the common ones), the check of the
// finished settings, and the description behind --help, --version and the
// manual page, built only when one of them is asked for.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/manual.h"
#include "cli/options.h"

namespace quorvel_suite::cli {

template <class S>
class command_line {
 public:
  using check_type = std::optional<usage_error> (*)(const S&);

  // `own`: the program's options, in the order --help lists them; `check`:
  // options that exclude or need one another (may be null); `describe`: the
  // description without its options, which the table supplies.
  command_line(std::string name, std::vector<option_row<S>> own, check_type check, program_text (*describe)())
      : name_(std::move(name)), rows_(std::move(own)), own_count_(rows_.size()), check_(check), describe_(describe) {
    append_rows(rows_, common_option_rows(), &S::common);
  }

  const std::string& name() const { return name_; }

  // Every option: the program's own, then the common ones.
  const std::vector<option_row<S>>& rows() const { return rows_; }

  // The settings for the arguments after the program name, or the first usage error.
  std::variant<S, usage_error> parse(std::span<const std::string_view> args) const {
    return parse_arguments(args, rows_, check_);
  }

  // The description behind --help, --version and the manual page.
  const program_text& text() const {
    std::call_once(text_once_, [this] {
      text_ = std::make_unique<program_text>(describe_());
      text_->name = name_;
      for (std::size_t i = 0; i < own_count_; ++i) text_->options.push_back(rows_[i].doc);
    });
    return *text_;
  }

  // For main(): the settings of the run. For --help, --version and a usage
  // error it throws the run's end instead (settings_for_run), before any file
  // is read or written; run_program turns that into the exit status.
  S settings_from_arguments(int argc, const char* const* argv) const {
    return settings_for_run(parse(argument_list(argc, argv)), [this]() -> const program_text& { return text(); });
  }

 private:
  std::string name_;
  std::vector<option_row<S>> rows_;
  std::size_t own_count_;
  check_type check_;
  program_text (*describe_)();
  mutable std::once_flag text_once_;
  mutable std::unique_ptr<program_text> text_;
};

}  // namespace quorvel_suite::cli
