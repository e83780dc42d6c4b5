#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/temporary_name.h"
#include "platform/win32/handle.h"
#include "platform/win32/leftovers.h"
#include "platform/win32/utf16.h"

namespace plat::detail {

namespace {

// %LOCALAPPDATA%\zreplace: the user's own, which nobody else may write
// into (the folder inherits the profile's private access list), so no
// journal there can name one of the user's files for removal.
std::wstring StateFolder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  std::wstring base(buffer, length);
  const bool absolute = (base.size() >= 3 && base[1] == L':' && (base[2] == L'\\' || base[2] == L'/')) ||
                        base.rfind(L"\\\\", 0) == 0;
  if (!absolute) return std::wstring();
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  std::wstring folder = base + L"\\zreplace";
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return std::wstring();
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return std::wstring();
  return folder;
}

std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

bool OwnForm(const std::string& name) {
  return IsTemporaryName(name) && name.find_first_of("\\/:") == std::string::npos;
}

// A file of the folder, not a folder nor a link someone put there.
bool PlainFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool Remove(const std::wstring& path) {
  if (DeleteFileW(path.c_str())) return true;
  // A temporary given a read-only original's attributes before it was put
  // in place.
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(path.c_str());
}

bool ReadWhole(HANDLE file, std::string& text) {
  char block[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, block, sizeof block, &got, nullptr)) return false;
    if (got == 0) return true;
    text.append(block, got);
  }
}

}  // namespace

bool LeftoverJournal::Open(const std::string& folder, HANDLE handle) {
  folder_ = folder;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  std::vector<wchar_t> buffer(32768);
  DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
  if (length == 0 || length >= buffer.size()) return false;
  where_ = Narrow(std::wstring_view(buffer.data(), length));
  std::wstring state = StateFolder();
  if (state.empty()) return false;
  wchar_t key[48];
  swprintf(key, 48, L"%08lx-%016llx-", static_cast<unsigned long>(info.dwVolumeSerialNumber),
           static_cast<unsigned long long>(Fnv1a(where_)));
  prefix_ = state + L"\\" + key;
  return true;
}

void LeftoverJournal::Sweep() {
  if (prefix_.empty()) return;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((prefix_ + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  const std::wstring state = prefix_.substr(0, prefix_.find_last_of(L'\\') + 1);
  std::vector<std::wstring> journals;
  do {
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      journals.push_back(state + found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  const std::wstring folder = Widen(folder_.empty() ? std::string(".\\") : folder_);
  for (const std::wstring& journal : journals) {
    if (journal == path_) continue;
    // A live session holds its journal without sharing: only ended ones open.
    std::string text;
    {
      Handle file(CreateFileW(journal.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
      if (!file.Valid() || !ReadWhole(file.get(), text)) continue;
    }
    std::size_t at = text.find('\n');
    // Another folder whose key is the same: not ours to judge.
    if (at == std::string::npos || text.compare(0, at, where_) != 0) continue;
    bool settled = true;
    for (++at; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) break;  // a record cut short by the kill
      std::string line = text.substr(at, end - at);
      at = end + 1;
      std::size_t tab = line.find('\t');
      if (tab == std::string::npos) {
        if (!OwnForm(line)) continue;
        std::wstring path = folder + Widen(line);
        if (PlainFile(path) && !Remove(path)) settled = false;
        continue;
      }
      // An old file moved aside: removed once its new file has the name,
      // otherwise given its name back, never lost.
      std::string aside = line.substr(0, tab), target = line.substr(tab + 1);
      if (!OwnForm(aside) || target.empty() || target.find_first_of("\\/:") != std::string::npos) continue;
      std::wstring aside_path = folder + Widen(aside), target_path = folder + Widen(target);
      if (!PlainFile(aside_path)) continue;
      bool done = GetFileAttributesW(target_path.c_str()) != INVALID_FILE_ATTRIBUTES
                      ? Remove(aside_path)
                      : MoveFileExW(aside_path.c_str(), target_path.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
      if (!done) settled = false;
    }
    // What could not be settled stays recorded for a later run.
    if (settled) DeleteFileW(journal.c_str());
  }
}

SystemError LeftoverJournal::Append(const std::string& lines) {
  if (failed_ || prefix_.empty()) return SystemError{ERROR_INVALID_FUNCTION};
  if (file_ == INVALID_HANDLE_VALUE) {
    for (int attempt = 0; attempt < 16 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
      path_ = prefix_ + Widen(RandomTemporaryName().substr(4)) + L".log";
      // Held without sharing while the session lives: a sweep leaves it be.
      file_ =
          CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file_ == INVALID_HANDLE_VALUE) {
      failed_ = true;
      return LastSystemError();
    }
    std::string head = where_ + "\n";
    DWORD put = 0;
    if (!WriteFile(file_, head.data(), static_cast<DWORD>(head.size()), &put, nullptr) ||
        put != head.size()) {
      failed_ = true;
      return LastSystemError();
    }
  }
  DWORD put = 0;
  if (!WriteFile(file_, lines.data(), static_cast<DWORD>(lines.size()), &put, nullptr) ||
      put != lines.size() || !FlushFileBuffers(file_)) {
    failed_ = true;
    return LastSystemError();
  }
  return {};
}

std::string LeftoverJournal::TakeName() {
  if (ready_.empty()) {
    std::string lines;
    for (std::size_t i = 0; i < kBlock; ++i) {
      ready_.push_back(RandomTemporaryName());
      lines += ready_.back() + "\n";
    }
    // Without a journal the names are still random; only unprovable later.
    Append(lines);
  }
  std::string name = std::move(ready_.back());
  ready_.pop_back();
  return name;
}

SystemError LeftoverJournal::RecordAside(const std::string& aside, const std::string& target) {
  return Append(aside + "\t" + target + "\n");
}

void LeftoverJournal::Close() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  if (!keep_) DeleteFileW(path_.c_str());
}

}  // namespace plat::detail
