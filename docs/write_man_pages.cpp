// write_man_pages DIR: writes DIR/quorvel.1, DIR/tolvane.1 and DIR/marlith.1
// from the programs' descriptions (the same that --help prints). Exit status
// 1, with a message, when a page cannot be written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/manual.h"
#include "programs/marlith/marlith_settings.h"
#include "programs/quorvel/quorvel_settings.h"
#include "programs/tolvane/tolvane_settings.h"

namespace cli = quorvel_suite::cli;
namespace quorvel = quorvel_suite::quorvel;
namespace tolvane = quorvel_suite::tolvane;
namespace marlith = quorvel_suite::marlith;

namespace {

bool write_page(const std::filesystem::path& dir, const cli::program_text& text) {
  const std::filesystem::path file = dir / (text.name + ".1");
  // Formed before the file is opened, so an exception here leaves an existing page untouched.
  const std::string page = cli::man_page(text);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  out.close();
  // One test after close covers a failed open, write or final flush, since the stream keeps its
  // failure state.
  if (!out) {
    std::cerr << "write_man_pages: cannot write " << file.string() << ": " << std::strerror(errno) << '\n';
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Status 2 marks wrong usage, apart from 1 for a directory or page that failed.
  if (argc != 2) {
    std::cerr << "usage: write_man_pages DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // The error_code overload reports failure without throwing; a directory that already exists is
  // not an error.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "write_man_pages: cannot create " << dir.string() << ": " << ec.message() << '\n';
    return 1;
  }
  bool ok = true;
  // write_page stands to the left of &&, so each page is attempted even after an earlier one
  // failed, and one failure is enough for status 1.
  for (const auto* text : {&quorvel::quorvel_command_line().text(), &tolvane::tolvane_command_line().text(),
                           &marlith::marlith_command_line().text()})
    ok = write_page(dir, *text) && ok;
  return ok ? 0 : 1;
}
