// Text rules of the error report and the application title that need no
// window.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Valid UTF-8 unchanged; each maximal ill-formed subsequence becomes one U+FFFD.
std::string MendUtf8(std::string_view bytes);

// The message as the report shows it: mended, and a full stop appended
// unless it is empty or its last byte already is one.
std::string ReportMessage(std::string_view raw);

// The dialog text: the named text offering OK and Abort, formatted with the
// message, CR LF CR LF and CR LF.
std::string ReportText(std::string_view message);

// The text after the last "\", "/" or drive ":", up to its last full stop.
std::string TitleFromPath(std::string_view path);

}  // namespace shell
