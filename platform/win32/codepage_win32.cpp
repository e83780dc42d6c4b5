#include <windows.h>

#include "platform/codepage.h"

namespace plat {

namespace {

// The lead bytes as the system lists them, and every byte that completes a
// character after at least one of them, as the system converts the pair.
void DoubleBytes(UINT acp, CodePage& p) {
  CPINFOEXW info{};
  if (!GetCPInfoExW(acp, 0, &info) || info.MaxCharSize != 2) return;
  for (int k = 0; k + 1 < MAX_LEADBYTES && (info.LeadByte[k] != 0 || info.LeadByte[k + 1] != 0); k += 2)
    for (unsigned b = info.LeadByte[k]; b <= info.LeadByte[k + 1]; ++b) p.lead_bytes[b] = true;
  for (unsigned trail = 1; trail < 256; ++trail) {
    for (unsigned lead = 0; lead < 256 && !p.trail_bytes[trail]; ++lead) {
      if (!p.lead_bytes[lead]) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      wchar_t wide[2];
      p.trail_bytes[trail] = MultiByteToWideChar(acp, MB_ERR_INVALID_CHARS, pair, 2, wide, 2) == 1;
    }
  }
  p.pairs.assign(256 * 256, kNoCharacter);
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (!p.lead_bytes[lead]) continue;
    for (unsigned trail = 1; trail < 256; ++trail) {
      if (!p.trail_bytes[trail]) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      wchar_t wide[2];
      const int n = MultiByteToWideChar(acp, MB_ERR_INVALID_CHARS, pair, 2, wide, 2);
      if (n == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF)) p.pairs[lead * 256 + trail] = wide[0];
    }
  }
  p.double_byte = true;
}

}  // namespace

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
    DoubleBytes(acp, p);
    return p;
  }();
  return page;
}

}  // namespace plat
