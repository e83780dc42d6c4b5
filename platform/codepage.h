// The legacy ("ANSI") code page: what each byte of a text file stands for
// when the file is not UTF-8. Windows takes the system's ANSI code page;
// elsewhere Windows-1252, the code page of a Portuguese Windows, whose
// files are the ones met on other systems.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace plat {

// No character of its own: a byte that only leads a double-byte character,
// or one the code page leaves unassigned.
inline constexpr char32_t kNoCharacter = 0xFFFFFFFF;

struct CodePage {
  std::string name;  // "Windows-1252"
  std::array<char32_t, 256> characters{};
  // A double-byte code page (932, 936, 949, 950): a lead byte followed by
  // one of the trail bytes is a character of two bytes.
  bool double_byte = false;
  std::array<bool, 256> lead_bytes{};
  std::array<bool, 256> trail_bytes{};
  // Of a double-byte code page, the character of each pair at lead * 256 +
  // trail (kNoCharacter for none), for showing text to the user.
  std::vector<char32_t> pairs;
};

// Windows-1252 as Windows itself maps it: the five bytes the code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// controls of the same value, so every byte has a character and converts
// back to itself.
const CodePage& Windows1252();

// The code page of text files on this system.
const CodePage& SystemCodePage();

}  // namespace plat
