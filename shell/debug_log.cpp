/*
 * Writes time-stamped lines to a log, and turns the current call stack into such lines.
 * OpenDebugLog picks the path held in LogFile(); DebugLog stamps each line of a text and passes
 * the whole block to WriteRaw. When no path is set or the file can't be opened, the block goes to
 * standard output, if the process has one.
 */
#include "shell/debug_log.h"

#include <windows.h>

#include <shellapi.h>  // needs windows.h first

#include "platform/win32/utf16.h"
#include "shell/application.h"

namespace shell {

namespace {

std::wstring& LogFile() {
  static std::wstring path;
  return path;
}

void WriteRaw(const std::string& bytes) {
  DWORD written = 0;
  if (!LogFile().empty()) {
    // Opened per line: lines are rare (errors), and the process may end
    // abruptly right after one.
    HANDLE file = CreateFileW(LogFile().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      CloseHandle(file);
      return;
    }
  }
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out && out != INVALID_HANDLE_VALUE)
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void OpenDebugLog() {
  static constexpr std::wstring_view kOption = L"--debug-log=";
  LogFile().clear();
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    for (int i = 1; i < argc; ++i) {
      const std::wstring_view arg = argv[i];
      // Matching is case-sensitive, and the first match ends the search. An empty value after the
      // "=" still lets the environment variable decide.
      if (arg.substr(0, kOption.size()) == kOption) {
        LogFile() = arg.substr(kOption.size());
        break;
      }
    }
    // Frees the block that the argument views point into, so the path had to be copied before
    // this.
    LocalFree(argv);
  }
  if (!LogFile().empty()) return;
  const std::wstring variable = plat::Widen(ApplicationTitle() + "_debuglog");
  // The size includes the terminator: "a.log" gives 6, an empty value 1, an unset one 0. The
  // second call returns 5 without it; if the value grew in between, n is not below size and the
  // path stays empty.
  const DWORD size = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
  if (size > 1) {
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(variable.c_str(), value.data(), size);
    value.resize(n < size ? n : 0);
    LogFile() = value;
  }
}

void DebugLog(std::string_view text) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  const std::string stamp =
      LogTimestamp(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  std::string out;
  size_t start = 0;
  for (;;) {
    // "a\r\nb" gives two lines and "a\n" only one, while an empty text still gives one stamped
    // line. All lines share the stamp taken above.
    const size_t end = text.find_first_of("\r\n", start);
    out += stamp;
    out += text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += "\r\n";
    if (end == std::string_view::npos) break;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (start >= text.size()) break;
  }
  WriteRaw(out);
}

void DebugLogStackTrace() {
  void* frames[62];
  // Skips this function's own frame and takes at most 62.
  const USHORT count = RtlCaptureStackBackTrace(1, 62, frames, nullptr);
  std::string lines;
  for (USHORT i = 0; i < count; ++i) {
    HMODULE module = nullptr;
    // Kept only when the first frame lies in no module; its offset is then the absolute address.
    std::string name = "?";
    uintptr_t offset = reinterpret_cast<uintptr_t>(frames[i]);
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(frames[i]), &module)) {
      wchar_t path[MAX_PATH] = {};
      const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
      std::wstring_view whole(path, n);
      const size_t slash = whole.find_last_of(L"\\/");
      name = plat::Narrow(slash == std::wstring_view::npos ? whole : whole.substr(slash + 1));
      // Relative to the module's base, so the number stays the same wherever the module is loaded.
      offset -= reinterpret_cast<uintptr_t>(module);
    } else if (i > 0) {
      break;  // past the program's own frames
    }
    char buffer[40];
    snprintf(buffer, sizeof buffer, "+0x%llx", static_cast<unsigned long long>(offset));
    if (i) lines += "\n";
    lines += "  " + name + buffer;
  }
  if (!lines.empty()) DebugLog(lines);
}

}  // namespace shell
