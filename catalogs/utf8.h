// UTF-8 measured, never decoded: a character is a byte that does not
// continue one (not 10xxxxxx) and the continuation bytes after it. Text that
// is not valid UTF-8 is measured all the same, a stray byte as one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends the code point `c` in UTF-8, the one encoder of whole strings
// (the streaming UTF-16 decoder writes into its buffer its own way).
inline void Utf8Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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
