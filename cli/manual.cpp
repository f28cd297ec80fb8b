#include "cli/manual.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "cli/suite_version.h"
#include "recordio/units.h"

namespace recordio = quorvel_suite::recordio;

namespace quorvel_suite::cli {

namespace {

constexpr std::size_t help_width = 79;
constexpr std::size_t option_column = 24;

// Columns that a UTF-8 text takes: one per character.
std::size_t columns(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  return n;
}

// Appends `text` filled into lines of at most help_width columns, the first
// continuing a line that already holds `used` columns, the others indented
// by `indent`. A word longer than a line stands alone.
void append_filled(std::string& out, std::string_view text, std::size_t used, std::size_t indent) {
  std::size_t at = used;
  bool first_word = true;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    const std::size_t w = columns(word);
    if (!first_word && at + 1 + w > help_width) {
      out += '\n';
      out.append(indent, ' ');
      at = indent;
    } else if (!first_word) {
      out += ' ';
      at += 1;
    }
    out += word;
    at += w;
    first_word = false;
  }
  out += '\n';
}

// "--name=VALUE"; a value that may be left out stands in its brackets: "--name[=value]".
std::string option_spelling(const option_doc& o) {
  if (o.value.empty() || o.value.front() == '[') return "--" + o.name + o.value;
  return "--" + o.name + "=" + o.value;
}

std::string option_help(const option_doc& o) {
  return o.fallback.empty() ? o.help : o.help + " Default: " + o.fallback + ".";
}

// A tag and its text: on one line when the tag leaves room, the text aligned
// at `column`; otherwise the tag alone and the text indented below it.
void append_entry(std::string& out, std::string_view tag, std::string_view text, std::size_t column) {
  out += "  ";
  out += tag;
  std::size_t used = 2 + columns(tag);
  if (used + 2 > column) {
    out += '\n';
    used = 0;
  }
  out.append(column - used, ' ');
  append_filled(out, text, column, column);
}

void append_section(std::string& out, std::string_view title, const std::vector<text_item>& items) {
  if (items.empty()) return;
  out += '\n';
  out += title;
  out += ":\n";
  // Each run of tagged entries between two paragraphs is aligned on its own
  // widest tag: short tags (statuses, columns) share their line; long ones
  // (command lines) stand above their text.
  std::size_t column = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const text_item& item = items[k];
    if (item.tag.empty()) {
      out += "  ";
      append_filled(out, item.text, 2, 2);
      column = 0;
      continue;
    }
    if (column == 0) {
      std::size_t widest = 0;
      for (std::size_t e = k; e < items.size() && !items[e].tag.empty(); ++e)
        widest = std::max(widest, columns(items[e].tag));
      column = widest + 4 <= option_column ? widest + 4 : 6;
    }
    append_entry(out, item.tag, item.text, column);
  }
}

// Roff text: backslashes, hyphens and quotes made literal, a control
// character at the start of a line defused, every non-ASCII character as a
// groff Unicode escape.
std::string roff(std::string_view s) {
  std::string out;
  bool line_start = true;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (c < 0x80) {
      switch (c) {
        case '\\': out += "\\e"; break;
        case '-': out += "\\-"; break;
        case '\'': out += "\\(aq"; break;
        case '`': out += "\\(ga"; break;
        default: out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    char32_t cp = c & (n == 4 ? 0x07 : n == 3 ? 0x0f : 0x1f);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\[u%04X]", static_cast<unsigned>(cp));
    out += buf;
    i += n;
  }
  return out;
}

// Roff for a synopsis or a value name: runs of capitals (OPTION, FILE, LO) in italics.
std::string roff_placeholders(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] >= 'A' && s[j] <= 'Z') ++j;
    if (j > i) {
      out += "\\fI" + roff(s.substr(i, j - i)) + "\\fR";
      i = j;
    } else {
      out += roff(s.substr(i, 1));
      ++i;
    }
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void append_roff_section(std::string& out, std::string_view title, const std::vector<text_item>& items) {
  if (items.empty()) return;
  const bool spaced = title.find(' ') != std::string_view::npos;
  out += spaced ? ".SH \"" : ".SH ";
  out += title;
  out += spaced ? "\"\n" : "\n";
  bool first = true;
  for (const auto& item : items) {
    if (item.tag.empty()) {
      if (!first) out += ".PP\n";
    } else {
      out += ".TP\n\\fB" + roff(item.tag) + "\\fR\n";
    }
    out += roff(item.text) + '\n';
    first = false;
  }
}

// The sections after the options, in the order of both texts.
struct section_ref {
  const char* help_title;
  const char* man_title;
  std::vector<text_item> program_text::*items;
};
constexpr section_ref closing_sections[] = {
    {"Input", "INPUT", &program_text::input},
    {"Output", "OUTPUT", &program_text::output},
    {"Exit status", "EXIT STATUS", &program_text::exit_status},
    {"Environment", "ENVIRONMENT", &program_text::environment},
    {"Examples", "EXAMPLES", &program_text::examples},
    {"Files", "FILES", &program_text::files},
    {"See also", "SEE ALSO", &program_text::see_also},
};

// The programs of the suite, for SEE ALSO.
constexpr std::pair<const char*, const char*> suite_programs[] = {
    {"quorvel", "the Kramers-Kronig transform of a tabulated imaginary part"},
    {"tolvane", "the two-sided exponential transform of a tabulated spectrum"},
    {"marlith", "the exponential transform of a thinned, noisy copy of a tabulated spectrum"},
};

// The program's text with what every program of the suite says: the
// environment it reads and the other programs and the README.
program_text with_suite_sections(program_text text) {
  text.environment.insert(
      text.environment.begin(),
      {"OMP_NUM_THREADS",
       "The number of threads that compute: a positive integer (of a comma-separated list, the first). Unset, "
       "empty, zero or not a number: one thread per processor that the run may use. The output is the same, "
       "byte for byte, at every thread count. No other variable is read; nothing is written to a temporary "
       "directory."});
  for (const auto& [name, summary] : suite_programs)
    if (text.name != name) text.see_also.push_back({std::string(name) + "(1)", summary});
  text.see_also.push_back({"README.md", "In the documentation directory of the package (share/doc/" +
                                            std::string(suite_package) +
                                            "): the examples, how the side files are replaced, and how a run ends."});
  return text;
}

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

std::string version_text(const program_text& text) {
  return text.name + " (" + std::string(suite_package) + ") " + std::string(suite_version) + "\n";
}

std::string help_text(const program_text& own) {
  const program_text text = with_suite_sections(own);
  std::string out = "Usage: " + text.name + " " + text.synopsis + "\n";
  std::string summary = text.summary;
  if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
    summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  append_filled(out, summary + ".", 0, 0);
  // The first screen: what it computes, how to call it, commands to copy, then the options.
  append_section(out, "Getting started", text.first_steps);
  out += "\nOptions:\n";
  for (const auto* list : {&text.options, &common_options()})
    for (const auto& o : *list) append_entry(out, option_spelling(o), option_help(o), option_column);
  // The description's paragraphs are long: a blank line between them.
  if (!text.description.empty()) out += "\nDescription:\n";
  for (std::size_t k = 0; k < text.description.size(); ++k) {
    if (k > 0) out += '\n';
    out += "  ";
    append_filled(out, text.description[k].text, 2, 2);
  }
  for (const auto& section : closing_sections) append_section(out, section.help_title, text.*section.items);
  return out;
}

std::string man_page(const program_text& own) {
  const program_text text = with_suite_sections(own);
  std::string out;
  out += ".\\\" The manual page of " + text.name + ", written at build time from the tables behind --help.\n";
  out += ".TH " + upper(text.name) + " 1 \"\" \"" + std::string(suite_package) + " " + std::string(suite_version) +
         "\" \"User Commands\"\n";
  out += ".SH NAME\n" + roff(text.name) + " \\- " + roff(text.summary) + "\n";
  out += ".SH SYNOPSIS\n\\fB" + roff(text.name) + "\\fR " + roff_placeholders(text.synopsis) + "\n";
  append_roff_section(out, "GETTING STARTED", text.first_steps);
  append_roff_section(out, "DESCRIPTION", text.description);
  out += ".SH OPTIONS\n";
  for (const auto* list : {&text.options, &common_options()}) {
    for (const auto& o : *list) {
      out += ".TP\n\\fB\\-\\-";
      out += roff(o.name);
      out += "\\fR";
      if (!o.value.empty()) {
        if (o.value.front() != '[') out += '=';
        out += roff_placeholders(o.value);
      }
      out += '\n';
      out += roff(option_help(o));
      out += '\n';
    }
  }
  for (const auto& section : closing_sections) append_roff_section(out, section.man_title, text.*section.items);
  return out;
}

std::string usage_line(std::string_view program, const usage_error& error) {
  const std::string name(program);
  return name + ": " + error.message + " (try '" + name + " --help')\n";
}

void answer_request(const program_text& text, request what) {
  // Through the unit table, so that a failed write (a full disk, a closed
  // stream) ends with a message and status 1 like any other.
  recordio::start_run(text.name);
  write_out(what == request::version ? version_text(text) : help_text(text));
  throw recordio::run_ended{0};
}

void end_with_usage_error(std::string_view program, const usage_error& error) {
  const std::string name(program);
  throw recordio::run_failure(error.message + " (try '" + name + " --help')", 2, name);
}

}  // namespace quorvel_suite::cli
