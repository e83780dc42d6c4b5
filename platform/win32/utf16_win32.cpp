/*
 * Converts text between UTF-8 and UTF-16 and prepares paths for the wide file calls. WidenPath
 * passes short paths through as typed and hands the rest to WidenFullPath, which makes them
 * absolute and adds the prefix when the result is long.
 */
#include <windows.h>

#include "platform/win32/utf16.h"

namespace plat {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  // This call only measures; as the size is passed explicitly, no terminator is counted.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), length);
  return result;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), result.data(), length,
                      nullptr, nullptr);
  return result;
}

std::wstring WidenFullPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // The measuring call counts the terminator and this one does not: "C:\x" gives 5, then 4. Here 5
  // or more would mean the path did not fit.
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (full.size() < 240) return full;
  // "\\server\share" becomes "\\?\UNC\server\share".
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring WidenPath(const std::string& path) {
  std::wstring wide = Widen(path);
  // Short paths go as typed; the folder check depends on that.
  return wide.size() < 240 ? wide : WidenFullPath(path);
}

}  // namespace plat
