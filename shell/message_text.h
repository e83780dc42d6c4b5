// Text rules of the message box that need no window: line breaks and the
// text Ctrl+C puts on the clipboard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Every CR LF, LF CR, lone CR and lone LF becomes one CR LF: the box's text
// as drawn and as copied.
std::string CrLfLineBreaks(std::string_view text);

// The box as plain text: "[title]", an empty line, the text, two empty lines,
// the captions without "&" each as "[caption]" separated by one blank; CR LF
// line breaks; trailing blanks and line breaks removed.
std::string MessageBoxCopyText(std::string_view title, std::string_view text,
                               const std::vector<std::string>& captions);

// A caption as shown: "&" marks the access key and is not shown; "&&" shows one "&".
std::string StripAccelerator(std::string_view caption);

}  // namespace shell
