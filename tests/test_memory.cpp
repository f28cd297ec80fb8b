// The programs' operator new (programs/memory): a failed allocation carries
// the bytes requested, which the end of a run names, whether it reaches
// run_program or escapes it (a noexcept routine, a thread of its own), and a
// worker that catches it can hand the size back as a value.
#include <unistd.h>

#include <cstddef>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run_program.h"
#include "e2e.h"
#include "recordio/memory.h"
#include "recordio/units.h"
#include "recordio/write_free.h"
#include "support/three_rows.h"

namespace recordio = quorvel_suite::recordio;
namespace cli = quorvel_suite::cli;

namespace {

using probe::three_rows;
using probe::three_rows_text;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// More than any machine has: malloc refuses it at once. (The sanitizer's
// allocator aborts on such a request instead, and the replacement of
// operator new is left out of that build.)
constexpr std::size_t too_much = std::size_t{1} << 58;
// Through globals, so that the compiler cannot leave the allocation out.
volatile std::size_t requested = too_much;
char* kept = nullptr;

TEST(Memory, AFailedAllocationEndsTheRunWithTheBytesRequested) {
  struct path {
    const char* what;
    void (*body)();
  };
  const std::vector<path> paths = {
      {"through run_program",
       [] {
         recordio::start_run("units");
         three_rows();
         std::vector<char> v(too_much);
         recordio::write_free(6, {static_cast<double>(v.size())});
       }},
      {"caught nowhere",
       [] {
         cli::end_stray_failures_with(_exit);
         // noexcept: the failure cannot reach run_program.
         []() noexcept {
           recordio::start_run("units");
           three_rows();
           kept = new char[requested];
           recordio::write_free(6, {static_cast<double>(kept[0])});
         }();
       }},
      {"in a thread, caught nowhere",
       [] {
         cli::end_stray_failures_with(_exit);
         recordio::start_run("units");
         three_rows();
         std::thread([] { std::vector<double> v(too_much / 8); }).join();
       }},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.what);
    const auto r = probe::run_units(p.body, e2e::scratch_dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "units: cannot obtain 288230376151711744 bytes of memory\n");
    EXPECT_EQ(r.out, three_rows_text);
  }
}

TEST(Memory, AWorkerTurnsAFailedAllocationIntoAValue) {
  // No run ends: the thread catches the failure and hands back its size.
  std::size_t bytes = 0;
  std::thread([&bytes] {
    try {
      std::vector<char> v(too_much);
    } catch (const recordio::out_of_memory& failure) {
      bytes = failure.bytes();
    }
  }).join();
  EXPECT_EQ(bytes, too_much);
  EXPECT_EQ(new (std::nothrow) char[too_much], nullptr);
  EXPECT_EQ(recordio::memory_message(recordio::out_of_memory(24)), "cannot obtain 24 bytes of memory");
  EXPECT_EQ(recordio::memory_message(std::bad_alloc()), "cannot obtain memory");
  EXPECT_EQ(recordio::memory_message(std::size_t{24}), "cannot obtain 24 bytes of memory");
  EXPECT_EQ(recordio::memory_message(std::size_t{0}), "cannot obtain memory");
  // The same words without allocating, for the largest count too.
  EXPECT_EQ(recordio::failed_bytes(recordio::out_of_memory(24)), 24u);
  EXPECT_EQ(recordio::failed_bytes(std::bad_alloc()), 0u);
  for (const std::size_t n : {std::size_t{0}, std::size_t{24}, too_much, static_cast<std::size_t>(-1)}) {
    const recordio::memory_words words = recordio::memory_words_of(n);
    EXPECT_EQ(std::string(words.text, words.size), recordio::memory_message(n));
  }
}
#endif

}  // namespace
