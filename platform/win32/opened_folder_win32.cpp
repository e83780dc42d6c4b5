#include <windows.h>

#include "platform/opened_folder.h"
#include "platform/win32/link_rule.h"
#include "platform/win32/utf16.h"

namespace plat {

namespace {

// Without FILE_SHARE_DELETE nobody may rename or remove the folder while
// the run holds it, so its name keeps leading to the folder listed.
HANDLE OpenFolderHandle(const std::wstring& folder, DWORD extra) {
  return CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | extra, nullptr);
}

}  // namespace

OpenedFolder::OpenedFolder(const std::string& folder) {
  prefix_ = folder;
  std::wstring wide = WidenPath(folder.empty() ? std::string(".") : folder);
  HANDLE handle = OpenFolderHandle(wide, FILE_FLAG_OPEN_REPARSE_POINT);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    if (LinkTrusted(folder)) {
      handle = OpenFolderHandle(wide, 0);
    } else {
      refused_ = true;
      SetLastError(ERROR_CANT_ACCESS_FILE);
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = LastSystemError();
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
}

OpenedFolder::~OpenedFolder() {
  if (handle_ != File::kInvalid) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Handles are not counted against a small per-process limit on Windows.
std::size_t FoldersOpenAtOnce() { return 4096; }

}  // namespace plat
