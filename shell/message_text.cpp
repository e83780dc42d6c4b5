/*
 * Turns strings into the message box's plain-text form, without state or window calls:
 * MessageBoxCopyText passes the body through CrLfLineBreaks and the captions through
 * StripAccelerator, while the title goes in unchanged.
 */
#include "shell/message_text.h"

namespace shell {

std::string CrLfLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    // A CR LF or LF CR pair is one break.
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
    // Equal neighbours are not a pair, so "\n\n" gives two breaks, and so does "\r\n\n": the pair,
    // then the lone LF.
    out += "\r\n";
  }
  return out;
}

std::string StripAccelerator(std::string_view caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        // Skips the second "&" so it isn't read as a new mark: "&&&Sim" gives "&Sim".
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

std::string MessageBoxCopyText(std::string_view title, std::string_view text,
                               const std::vector<std::string>& captions) {
  std::string out = "[";
  out.append(title);
  out.append("]\r\n\r\n");
  out += CrLfLineBreaks(text);
  out += "\r\n\r\n\r\n";
  for (size_t i = 0; i < captions.size(); ++i) {
    if (i > 0) out += ' ';
    out += '[';
    out += StripAccelerator(captions[i]);
    out += ']';
  }
  // The "]" after the title stops the trim, so empty text without captions leaves "[title]".
  const size_t end = out.find_last_not_of(" \r\n");
  out.resize(end == std::string::npos ? 0 : end + 1);
  return out;
}

}  // namespace shell
