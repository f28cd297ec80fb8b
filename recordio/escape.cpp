#include "recordio/escape.h"

#include <cstdint>

namespace quorvel_suite::recordio {

namespace {

// Length of the valid UTF-8 sequence at text[i] (2 to 4) and its code point;
// 0 when none starts there (overlong forms, surrogates and values above
// U+10FFFF are not valid).
std::size_t utf8_at(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool printable(char32_t cp) {
  if (cp >= 0x80 && cp <= 0x9F) return false;                    // C1 controls
  if (cp == 0xAD || cp == 0x061C || cp == 0x180E) return false;  // soft hyphen, invisible marks
  if (cp >= 0x200B && cp <= 0x200F) return false;                // zero-width and direction marks
  if (cp >= 0x2028 && cp <= 0x202E) return false;                // separators, embeddings, overrides
  if (cp >= 0x2060 && cp <= 0x206F) return false;                // invisible operators, isolates
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;                // interlinear annotation
  if (cp >= 0xE0000 && cp <= 0xE007F) return false;              // tags
  // Noncharacters.
  if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF)) return false;
  return true;
}

void append_byte(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  switch (c) {
    case 0: out += "\\0"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
  }
}

}  // namespace

std::string escaped(std::string_view text, std::size_t longest) {
  std::string out;
  out.reserve(text.size() < 256 ? text.size() : 256);
  std::size_t i = 0;
  const std::size_t stop = longest > 0 && longest < text.size() ? longest : text.size();
  while (i < stop) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = c >= 0x80 ? utf8_at(text, i, cp) : 0;
    if (n == 0) {
      append_byte(out, c);
      ++i;
    } else if (i + n > stop && stop < text.size()) {
      break;  // a character that does not fit whole is left to the "..."
    } else if (cp == 0xFEFF) {
      out += "<BOM>";
      i += n;
    } else if (printable(cp)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      for (std::size_t k = 0; k < n; ++k) append_byte(out, static_cast<unsigned char>(text[i + k]));
      i += n;
    }
  }
  if (stop < text.size()) out += "...";
  return out;
}

std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out += escaped(text);
  out += '\'';
  return out;
}

}  // namespace quorvel_suite::recordio
