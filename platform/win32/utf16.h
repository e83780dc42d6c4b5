// UTF-8 to UTF-16 and back, at the calls into Windows.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A path for the wide file calls: long paths get the "\\?\" form, so names
// past 260 characters work.
std::wstring WidenPath(const std::string& path);
// The absolute form of a path, as the system completes it against the
// current folder (ReplaceFileW under Wine refuses relative paths), in the
// "\\?\" form when long.
std::wstring WidenFullPath(const std::string& path);

}  // namespace plat
