// UTF-8 measured, never decoded: a character is a byte that does not
// continue one (not 10xxxxxx) and the continuation bytes after it. Text that
// is not valid UTF-8 is measured all the same, a stray byte as one character.
#pragma once

#include <cstddef>
#include <string_view>

inline bool Utf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the character that starts at `at`: as many as its first byte
// announces, cut short where a byte does not continue it; 1 for a stray byte.
inline std::size_t Utf8CharLength(std::string_view text, std::size_t at = 0) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::size_t end = at + 1;
  while (end < text.size() && end < at + length && Utf8Continuation(text[end])) ++end;
  return end - at;
}

// Characters in `text`.
inline std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if (!Utf8Continuation(c)) ++count;
  return count;
}

// The last `count` characters of `text` (all of it when it has fewer).
inline std::string_view Utf8Tail(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  while (start > 0 && count > 0) {
    --start;
    if (!Utf8Continuation(text[start])) --count;
  }
  return text.substr(start);
}
