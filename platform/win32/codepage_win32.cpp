#include <windows.h>

#include "platform/codepage.h"

namespace plat {

const CodePage& SystemCodePage() {
  static const CodePage page = [] {
    const UINT acp = GetACP();
    if (acp == 1252) return Windows1252();
    CodePage p;
    p.name = (acp >= 1250 && acp <= 1258 ? "Windows-" : "cp") + std::to_string(acp);
    for (unsigned b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t wide[2];
      // A lead byte of a double-byte code page, or a byte the code page
      // leaves unassigned, is refused here: it has no character of its own.
      const int n = MultiByteToWideChar(acp, MB_ERR_INVALID_CHARS, &byte, 1, wide, 2);
      const bool single = n == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF);
      p.characters[b] = single ? static_cast<char32_t>(wide[0]) : kNoCharacter;
    }
    return p;
  }();
  return page;
}

}  // namespace plat
