// Input units as streams: values and line ends across refills of the buffer,
// inputs that cannot seek (pipe, FIFO, standard input) read once, and the
// longest record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "recordio/escape.h"
#include "recordio/input_stream.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "support/printed.h"
#include "support/run_ending.h"
#include "support/three_rows.h"

namespace recordio = quorvel_suite::recordio;

namespace {

namespace fs = std::filesystem;

constexpr int unit = 18;

// Row i of the tables below.
std::string row(int i) { return std::to_string(i) + ".5 -" + std::to_string(i) + ".25e-3"; }

std::string rows_text(int n, const char* line_end = "\n") {
  std::string t;
  for (int i = 1; i <= n; ++i) t += row(i) + line_end;
  return t;
}

// Reads n rows of two values from the unit and checks each against row(i).
void expect_rows(int n) {
  for (int i = 1; i <= n; ++i) {
    double a = 0, b = 0;
    int status = 0;
    recordio::read_free(unit, {a, b}, status);
    ASSERT_EQ(status, 0) << "row " << i;
    ASSERT_EQ(a, probe::number(std::to_string(i) + ".5")) << "row " << i;
    ASSERT_EQ(b, -probe::number(std::to_string(i) + ".25e-3")) << "row " << i;
  }
  double a = 0;
  int status = 0;
  recordio::read_free(unit, {a}, status);
  EXPECT_EQ(status, -1);
}

TEST(InputStream, ValuesAndLineEndsAcrossARefill) {
  // A blank first record of every length around the first block of 64 KiB,
  // so that values, their separators, CRs and LFs of the rows after it fall
  // on the edge of a refill in every way.
  const fs::path file = e2e::scratch_dir() / "edge.dat";
  for (const bool plain : {true, false}) {
    recordio::detail::use_plain_path(plain);
    for (std::size_t pad = 65536 - 40; pad <= 65536 + 2; ++pad) {
      SCOPED_TRACE(pad);
      e2e::write_file(file, std::string(pad, ' ') + "\n" + rows_text(3, "\r\n"));
      recordio::open_old(unit, file.string());
      expect_rows(3);
      recordio::rewind_unit(unit);
      expect_rows(3);
      recordio::close_unit(unit);
    }
  }
  recordio::detail::use_plain_path(true);
}

TEST(InputStream, ReadBlocksOfAFewBytesGiveTheSameRows) {
  // Every value, separator and line end straddles refills; the buffer grows
  // from a few bytes as records outgrow it.
  const fs::path file = e2e::scratch_dir() / "blocks.dat";
  e2e::write_file(file, "\n  \t\n" + rows_text(40, "\r\n"));
  for (const bool plain : {true, false}) {
    recordio::detail::use_plain_path(plain);
    for (std::size_t block = 1; block <= 9; ++block) {
      SCOPED_TRACE(testing::Message() << "block " << block << (plain ? ", plain path" : ", general path"));
      recordio::detail::set_read_block(block);
      recordio::open_old(unit, file.string());
      expect_rows(40);
      recordio::rewind_unit(unit);
      expect_rows(40);
      recordio::close_unit(unit);
    }
  }
  recordio::detail::set_read_block(0);
  recordio::detail::use_plain_path(true);
}

TEST(InputStream, ALargeTableThroughTheBuffer) {
  const fs::path file = e2e::scratch_dir() / "large.dat";
  e2e::write_file(file, rows_text(100000));
  recordio::open_old(unit, file.string());
  EXPECT_EQ(recordio::count_records(unit, recordio::item_kind::real64, INT32_MAX), 100000);
  recordio::rewind_unit(unit);
  expect_rows(100000);
  recordio::close_unit(unit);
}

// Writes `text` into fd from another thread, then closes fd.
std::thread feed(int fd, std::string text) {
  return std::thread([fd, text = std::move(text)] {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = write(fd, text.data() + done, text.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    close(fd);
  });
}

// An input that cannot seek, read once: every row comes through the buffer
// alone, and nothing of it is kept in a file anywhere.
TEST(InputStream, APipeIsReadOnceWithoutACopy) {
  const char* const was = std::getenv("TMPDIR");
  const std::string saved = was != nullptr ? was : "";
  // A copy could not be made there.
  setenv("TMPDIR", (e2e::scratch_dir() / "no such directory").c_str(), 1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer = feed(fds[1], rows_text(50000));
  recordio::open_descriptor(unit, fds[0], "a pipe");
  expect_rows(50000);
  recordio::close_unit(unit);
  writer.join();
  // The descriptor was the caller's: it stays open.
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
  close(fds[0]);
  if (was != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(InputStream, ARewindOfAPipeOrFifoEndsTheRun) {
  const fs::path dir = e2e::scratch_dir();
  const fs::path fifo = dir / "test_skw.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct source {
    const char* what;
    bool by_name;
    std::string err;
  };
  for (const source& c :
       {source{"a pipe", false, "reader: cannot read a pipe on unit 18 again from its first record: it cannot seek\n"},
        source{"a FIFO by its name", true,
               "reader: cannot read " + recordio::escaped(fifo.string()) +
                   " on unit 18 again from its first record: it cannot seek\n"}}) {
    SCOPED_TRACE(c.what);
    const bool by_name = c.by_name;
    const auto r = probe::run_units(
        [by_name, fifo] {
          int fds[2] = {-1, -1};
          std::thread writer;
          if (by_name) {
            writer = std::thread([fifo] {
              const int fd = open(fifo.c_str(), O_WRONLY);
              if (fd >= 0) feed(fd, rows_text(7)).join();
            });
          } else {
            if (pipe(fds) != 0) return;
            writer = feed(fds[1], rows_text(7));
          }
          recordio::start_run("reader");
          if (by_name) {
            recordio::open_old(unit, fifo.string());
          } else {
            recordio::open_descriptor(unit, fds[0], "a pipe");
          }
          double a = 0, b = 0;
          for (int i = 0; i < 7; ++i) recordio::read_free(unit, {a, b});
          writer.join();
          recordio::rewind_unit(unit);
        },
        dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(InputStream, StandardInputByTheName) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  std::thread writer = feed(fds[1], rows_text(1000));
  recordio::open_input(unit, "-");
  expect_rows(1000);
  recordio::close_unit(unit);
  writer.join();
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);  // standard input stays open
  dup2(saved, STDIN_FILENO);
  close(saved);
}

TEST(InputStream, ADescriptorIsRewoundToWhereItStood) {
  const fs::path file = e2e::scratch_dir() / "offset.dat";
  e2e::write_file(file, "skipped\n" + rows_text(3));
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 8, SEEK_SET), 8);
  recordio::open_descriptor(unit, fd, "offset.dat");
  expect_rows(3);
  recordio::rewind_unit(unit);
  expect_rows(3);
  recordio::close_unit(unit);
  close(fd);
}

TEST(InputStream, ARecordLongerThanTheLimitEndsTheRun) {
  // The limit is 1 GiB; here it is 1000 bytes, so that /dev/zero and a long
  // record show it at once.
  const fs::path dir = e2e::scratch_dir();
  e2e::write_file(dir / "t.dat", "1 2\n" + std::string(1000, ' ') + "\n3 4\n" + std::string(999, ' ') + "5 6\n");
  struct limited {
    const char* what;
    std::string name;
    int reads;
    int status;
    std::string err;
  };
  const std::vector<limited> cases = {
      {"at the limit", "t.dat", 2, 0, ""},
      {"one byte above", "t.dat", 3, 1,
       "reader: record 4 of t.dat on unit 18 is longer than 1000 bytes, the longest record a table may hold\n"},
      {"/dev/zero", "/dev/zero", 1, 1,
       "reader: record 1 of /dev/zero on unit 18 is longer than 1000 bytes, the longest record a table may hold\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.name;
    const int reads = c.reads;
    const probe::in_directory here(dir);
    recordio::detail::set_longest_record(1000);
    const probe::run_ending e = probe::ending_of([name, reads] {
      recordio::open_old(unit, name);
      double a = 0, b = 0;
      for (int i = 0; i < reads; ++i) recordio::read_free(unit, {a, b});
    });
    recordio::detail::set_longest_record(0);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(probe::failure_line("reader", e.message), c.err);
  }
  // A record of 1000 bytes and a CR before its LF is still within the limit.
  e2e::write_file(dir / "t.dat", std::string(998, ' ') + "1 2\r\n");
  const probe::in_directory here(dir);
  recordio::detail::set_longest_record(1001);
  const probe::run_ending e = probe::ending_of([] {
    recordio::open_old(unit, "t.dat");
    double a = 0, b = 0;
    recordio::read_free(unit, {a, b});
  });
  recordio::detail::set_longest_record(0);
  EXPECT_EQ(e.how, probe::run_ending::kind::none) << e.message;
}

}  // namespace
