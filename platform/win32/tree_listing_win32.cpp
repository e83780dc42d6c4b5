#include <windows.h>

#include "platform/tree_listing.h"
#include "platform/win32/utf16.h"

namespace plat {

namespace {

// The volume serial, file index and link count of what `path` names (with
// `own`, the name itself when it is a reparse point): opened for its
// attributes only, sharing everything, so no other program's use of it is
// disturbed.
bool Identity(const std::string& path, FileId& id, std::uint32_t* links, bool own = true) {
  HANDLE handle = CreateFileW(WidenPath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | (own ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!ok) return false;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  if (links) *links = info.nNumberOfLinks;
  return true;
}

}  // namespace

std::vector<TreeEntry> ListTree(const std::string& folder,
                                const std::function<bool(std::string_view)>& details, SystemError& error) {
  std::vector<TreeEntry> entries;
  const std::string base = folder.empty() ? std::string(".") : folder;
  const bool barra = base.back() == '\\' || base.back() == '/';
  const std::string pattern = base + (barra ? "*" : "\\*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(WidenPath(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_NO_MORE_FILES)
      error = SystemError{static_cast<int>(code)};
    return entries;
  }
  do {
    std::string name = Narrow(data.cFileName);
    if (name == "." || name == "..") continue;
    TreeEntry entry;
    entry.name = std::move(name);
    const DWORD attributes = data.dwFileAttributes;
    entry.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      entry.kind = entry.link ? TreeKind::LinkToFolder : TreeKind::Folder;
    else
      entry.kind = TreeKind::File;
    // A folder's identity tells it when the walk meets it again; a file's,
    // and how many names it has, are asked only where a run shares folders
    // out among workers, and cost an open each.
    const std::string path = base + (barra ? "" : "\\") + entry.name;
    if (entry.kind == TreeKind::Folder)
      Identity(path, entry.id, nullptr);
    else if (entry.kind == TreeKind::File && !entry.link && details && details(entry.name))
      Identity(path, entry.id, &entry.links);
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) error = SystemError{static_cast<int>(code)};
  FindClose(find);
  return entries;
}

bool FolderIdentity(const std::string& folder, FileId& id) {
  return Identity(folder.empty() ? std::string(".") : folder, id, nullptr, false);
}

}  // namespace plat
