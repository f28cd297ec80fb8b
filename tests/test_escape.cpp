// Input text in messages: what passes as it is, and how every other byte is
// shown; the messages of the reader that quote a table's bytes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "recordio/escape.h"
#include "recordio/read_free.h"
#include "recordio/units.h"
#include "support/run_ending.h"

namespace recordio = quorvel_suite::recordio;

namespace {

using namespace std::string_literals;

// Well-formed UTF-8 is not enough to pass. The C1 control, the direction override, the zero-width
// space, the line separator and the noncharacter decode correctly, yet come out as escaped bytes.
// An ill-formed sequence is escaped byte by byte without swallowing what follows: in E2 84 'z'
// both bytes are escaped and the z stays readable.
TEST(Escaped, EveryByteThatIsNotPrintableIsShownEscaped) {
  struct shown {
    const char* what;
    // Held as std::string because a C string would end at the first NUL: "a\0b"s keeps all three
    // bytes.
    std::string text;
    std::string escaped;
  };
  // Some literals are split in two because a hex escape takes every hex digit after it: "\x9B31m"
  // in one piece would be read as the escape 9B31, not as byte 9B followed by the text 31m.
  const std::vector<shown> cases = {
      {"printable ASCII", "abc 1.5e-3 ,/*'\"\\~", "abc 1.5e-3 ,/*'\"\\~"},
      {"escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"carriage return", "1.0\r2.0", "1.0\\r2.0"},
      {"NUL", "a\0b"s, "a\\0b"},
      {"tab and line feed", "a\tb\nc", "a\\tb\\nc"},
      {"DEL", "\x7f", "\\x7f"},
      {"byte-order mark at the start", "\xEF\xBB\xBF-9.06", "<BOM>-9.06"},
      {"byte-order mark inside", "1\xEF\xBB\xBF", "1<BOM>"},
      {"two-byte UTF-8", "\xCF\x87'' \xC2\xB5s", "\xCF\x87'' \xC2\xB5s"},
      {"three-byte UTF-8", "\xE2\x84\xAB \xE2\x88\x9E", "\xE2\x84\xAB \xE2\x88\x9E"},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a byte that starts nothing", "\xff\xfe", "\\xff\\xfe"},
      {"a lone continuation byte", "a\x80z", "a\\x80z"},
      {"a sequence cut short", "\xCE", "\\xce"},
      {"a sequence cut short by ASCII", "\xE2\x84z", "\\xe2\\x84z"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"overlong three bytes", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"C1 control CSI",
       "\xC2\x9B"
       "31m",
       "\\xc2\\x9b"
       "31m"},
      {"right-to-left override",
       "a\xE2\x80\xAE"
       "b",
       "a\\xe2\\x80\\xae"
       "b"},
      {"zero-width space",
       "1\xE2\x80\x8B"
       "2",
       "1\\xe2\\x80\\x8b"
       "2"},
      {"line separator", "\xE2\x80\xA8", "\\xe2\\x80\\xa8"},
      {"noncharacter", "\xEF\xBF\xBF", "\\xef\\xbf\\xbf"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(recordio::escaped(c.text), c.escaped) << c.what;
}

TEST(Escaped, ALongTextIsCutAtACharacter) {
  // The dots come on top of the limit, so this result has 63 characters.
  EXPECT_EQ(recordio::escaped(std::string(100, 'x'), 60), std::string(60, 'x') + "...");
  // A text of exactly the limit is complete and gets no dots.
  EXPECT_EQ(recordio::escaped(std::string(60, 'x'), 60), std::string(60, 'x'));
  // A two-byte character across the cut is left out whole.
  EXPECT_EQ(recordio::escaped(std::string(59, 'x') + "\xCF\x87yz", 60), std::string(59, 'x') + "...");
  // The limit counts input bytes: 58 + 2 = 60, so the two-byte character just fits and only yz is
  // dropped.
  EXPECT_EQ(recordio::escaped(std::string(58, 'x') + "\xCF\x87yz", 60), std::string(58, 'x') + "\xCF\x87...");
  // Escapes make the text longer, never the cut later.
  EXPECT_EQ(recordio::escaped(std::string(70, '\x1b'), 2), "\\x1b\\x1b...");
}

// Runs the whole path from a file on disk through open_old and read_free to the finished message
// line.
TEST(Escaped, ReaderMessagesShowTheTablesBytesEscaped) {
  struct ending {
    const char* what;
    std::string content;
    std::string message;
  };
  // A CR does not separate values, so 2.0\r3 is reported whole as item 2. The advice about saving
  // without a byte-order mark is expected only when the mark opens the file; at the start of
  // record 2 it is just part of a malformed value.
  const std::vector<ending> endings = {
      {"terminal escape", "1 \x1b[2J\x1b[H\n",
       "reader: malformed value '\\x1b[2J\\x1b[H' in t.dat, unit 18, record 1, item 2 (a real number was expected)\n"},
      {"CR inside a value", "1 2.0\r3\n",
       "reader: malformed value '2.0\\r3' in t.dat, unit 18, record 1, item 2 (a real number was expected)\n"},
      {"NUL", "1 \0\n"s,
       "reader: malformed value '\\0' in t.dat, unit 18, record 1, item 2 (a real number was expected)\n"},
      {"byte-order mark at the start of the file", "\xEF\xBB\xBF-9.06675 3.0e-47\n",
       "reader: malformed value '<BOM>-9.06675' in t.dat, unit 18, record 1, item 1 (a real number was expected); "
       "the file starts with a UTF-8 byte-order mark: save it without one (as plain \"UTF-8\", not \"UTF-8 with "
       "BOM\")\n"},
      {"byte-order mark later",
       "1 2\n\xEF\xBB\xBF"
       "3 4\n",
       "reader: malformed value '<BOM>3' in t.dat, unit 18, record 2, item 1 (a real number was expected)\n"},
      {"valid UTF-8 stays", "1 \xCF\x87\n",
       "reader: malformed value '\xCF\x87' in t.dat, unit 18, record 1, item 2 (a real number was expected)\n"},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.what);
    const auto dir = e2e::scratch_dir();
    e2e::write_file(dir / "t.dat", e.content);
    // Lets open_old take the bare name, so the message says t.dat and not the scratch path. It has
    // to stay alive until the reads are done.
    const probe::in_directory here(dir);
    const std::string failure = probe::failure_of([] {
      recordio::open_old(18, "t.dat");
      double a = 0, b = 0;
      // Two reads, because the case with the later byte-order mark reads 1 and 2 from record 1
      // without error and fails only in record 2.
      for (int i = 0; i < 2; ++i) recordio::read_free(18, {a, b});
    });
    // failure_of gives the bare text; failure_line turns it into the line with the "reader: "
    // prefix and the newline that the table expects.
    EXPECT_EQ(probe::failure_line("reader", failure), e.message);
  }
}

// The named file is never created, so the open fails and the message has to quote a name holding
// ESC and CR.
TEST(Escaped, FileNamesInMessagesAreShownEscaped) {
  const probe::in_directory here(e2e::scratch_dir());
  EXPECT_EQ(probe::failure_of([] { recordio::open_old(18, "no\x1b[31m-such\r.dat"); }),
            "cannot open no\\x1b[31m-such\\r.dat for reading on unit 18: No such file or directory");
}

}  // namespace
