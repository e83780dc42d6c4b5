/*
 * Builds a TErro from a Windows error code by fetching the system's message, converting it and
 * placing it with the code in the soserror text.
 */
#include "shell/os_error.h"

#include <string>

#include "catalogs/named_text.h"
#include "catalogs/texts.h"
#include "platform/win32/utf16.h"

namespace shell {

TErro OsError(DWORD code) {
  if (code == 0) return TErro(sysconst::sunkoserror.CurrentText);
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and stores its address through the cast pointer, so LocalFree
  // must come after the copy. When no message is found, length is 0 and the error still carries
  // the code.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length ? plat::Narrow(std::wstring_view(buffer, length)) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return TErro(Formatar(sysconst::soserror, {std::to_string(code), text}));
}

}  // namespace shell
