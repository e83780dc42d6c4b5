#include "shell/error_text.h"

#include <cstdint>

#include "catalogs/named_text.h"
#include "catalogs/texts.h"

namespace shell {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The range the byte after a lead byte must fall in; later continuation
// bytes are always 80..BF.
struct Lead {
  int length;  // 0: not a lead byte
  uint8_t second_lo, second_hi;
};

Lead Classify(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing past U+10FFFF
  return {0, 0, 0};
}

}  // namespace

std::string MendUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const Lead lead = Classify(static_cast<uint8_t>(bytes[i]));
    if (lead.length == 1) {
      out += bytes[i++];
      continue;
    }
    if (lead.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; the first that does not
    // starts the next sequence, so the bytes taken so far are one maximal
    // ill-formed subsequence.
    size_t taken = 1;
    while (taken < static_cast<size_t>(lead.length) && i + taken < bytes.size()) {
      const auto c = static_cast<uint8_t>(bytes[i + taken]);
      const uint8_t lo = taken == 1 ? lead.second_lo : 0x80;
      const uint8_t hi = taken == 1 ? lead.second_hi : 0xBF;
      if (c < lo || c > hi) break;
      ++taken;
    }
    if (taken == static_cast<size_t>(lead.length)) {
      out.append(bytes.substr(i, taken));
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

std::string ReportMessage(std::string_view raw) {
  std::string message = MendUtf8(raw);
  if (!message.empty() && message.back() != '.') message += '.';
  return message;
}

std::string ReportText(std::string_view message) {
  return Formatar(lclstrconsts::rspressoktoignoreandriskdatacorruptionpressaborttok,
                  {std::string(message), "\r\n\r\n", "\r\n"});
}

std::string TitleFromPath(std::string_view path) {
  const size_t slash = path.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace shell
