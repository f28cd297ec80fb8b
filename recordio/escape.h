// Input text as a message shows it: printable ASCII and valid, printable UTF-8
// as they are; every other byte escaped, so that a table cannot drive the
// terminal that shows the message.
#pragma once

#include <string>
#include <string_view>

namespace quorvel_suite::recordio {

// `text` with NUL shown as \0, CR as \r, LF as \n, tab as \t, a UTF-8
// byte-order mark (U+FEFF) as <BOM>, and every other byte that is not part of
// printable ASCII or of a valid UTF-8 sequence of a printable character as
// \xNN (two lower-case hex digits). Controls and invisible format characters
// (C1 controls, zero-width and direction marks, line and paragraph separators,
// noncharacters) count as not printable. With longest > 0, at most that many
// bytes of `text` are shown (never part of a character), followed by "...".
std::string escaped(std::string_view text, std::size_t longest = 0);

// The text in single quotes, every byte that is not printable ASCII or
// printable UTF-8 shown escaped (\x1b, \r, \0), for messages.
std::string quoted(std::string_view text);

}  // namespace quorvel_suite::recordio
