#include <windows.h>

#include "platform/files.h"
#include "platform/seam.h"
#include "platform/win32/utf16.h"

namespace plat {

const char kSeparator = '\\';

namespace seam {
std::ptrdiff_t SystemRead(intptr_t handle, void* buffer, std::size_t size) {
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, chunk, &got, nullptr)) {
    // A pipe's writer closing is the end of the data, not a failure.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}
std::ptrdiff_t SystemWrite(intptr_t handle, const void* data, std::size_t size) {
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD put = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle), data, chunk, &put, nullptr)) return -1;
  return static_cast<std::ptrdiff_t>(put);
}
}  // namespace seam

std::optional<uint32_t> GetAttributes(const std::string& path) {
  if (path.empty()) return std::nullopt;
  DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return static_cast<uint32_t>(attributes);
}

std::vector<DirEntry> ListFolder(const std::string& pattern) {
  std::vector<DirEntry> entries;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(WidenPath(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    entries.push_back({Narrow(data.cFileName), static_cast<uint32_t>(data.dwFileAttributes)});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

namespace {
intptr_t ToHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? File::kInvalid : reinterpret_cast<intptr_t>(handle);
}
}  // namespace

File File::OpenRead(const std::string& path) {
  return File(ToHandle(CreateFileW(WidenPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

File File::CreateAlways(const std::string& path) {
  return File(ToHandle(CreateFileW(WidenPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

File File::CreateNew(const std::string& path) {
  return File(ToHandle(CreateFileW(WidenPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

bool File::Close() {
  if (handle_ == kInvalid) return true;
  BOOL closed = CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kInvalid;
  return closed != FALSE;
}

namespace {

DWORD LinkCount(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info;
  DWORD links = GetFileInformationByHandle(handle, &info) ? info.nNumberOfLinks : 1;
  CloseHandle(handle);
  return links;
}

// ReplaceFileW refuses relative paths under Wine (error 267).
std::wstring FullPath(const std::string& path) {
  std::wstring wide = WidenPath(path);
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  return full;
}

bool SetSize(HANDLE handle, LONGLONG size) {
  LARGE_INTEGER at;
  at.QuadPart = size;
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// Copies `temp` over the existing file `target`, which has other hard links
// that a replace would split off. The room is reserved first, so a full disk
// fails before a byte of the old content is touched.
bool RewriteInPlace(const std::string& temp, const std::string& target) {
  File source = File::OpenRead(temp);
  HANDLE handle = CreateFileW(WidenPath(target).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!source.IsOpen() || handle == INVALID_HANDLE_VALUE) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return false;
  }
  LARGE_INTEGER old_size, new_size;
  bool ok = GetFileSizeEx(handle, &old_size) &&
            GetFileSizeEx(reinterpret_cast<HANDLE>(source.NativeHandle()), &new_size);
  if (ok && new_size.QuadPart > old_size.QuadPart && !SetSize(handle, new_size.QuadPart)) {
    SetSize(handle, old_size.QuadPart);
    ok = false;
  }
  LARGE_INTEGER start{};
  ok = ok && SetFilePointerEx(handle, start, nullptr, FILE_BEGIN);
  std::string block(1 << 16, '\0');
  while (ok) {
    std::ptrdiff_t got = source.Read(block.data(), block.size());
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    DWORD put = 0;
    ok = WriteFile(handle, block.data(), static_cast<DWORD>(got), &put, nullptr) &&
         put == static_cast<DWORD>(got);
  }
  ok = ok && SetSize(handle, new_size.QuadPart);
  ok = CloseHandle(handle) && ok;
  source.Close();
  return ok && DeleteFileW(WidenPath(temp).c_str());
}

}  // namespace

bool ReplaceWithTemporary(const std::string& temp, const std::string& target, OtherNames others) {
  std::wstring wide_target = FullPath(target);
  std::wstring wide_temp = FullPath(temp);
  DWORD attributes = GetFileAttributesW(wide_target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return MoveFileExW(wide_temp.c_str(), wide_target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  // The re-creation the file would need is refused while another program
  // holds it open; asking first also keeps Wine's ReplaceFileW from leaving
  // its own temporary file behind when it fails.
  HANDLE probe = CreateFileW(wide_target.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  if (others == OtherNames::SeeNewContent && LinkCount(wide_target) > 1) return RewriteInPlace(temp, target);
  if (ReplaceFileW(wide_target.c_str(), wide_temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr))
    return true;
  if (MoveFileExW(wide_temp.c_str(), wide_target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    SetFileAttributesW(wide_target.c_str(), attributes);
    return true;
  }
  return false;
}

// ReplaceFileW frees nothing the caller could keep, and the copy-then-replace
// backup keeps Windows' own rules: no spares here.
void KeepSpares(bool) {}

File CreateTemporaryForReplace(const std::string& target, std::string& temp_path) {
  return CreateTemporaryBeside(target, temp_path);
}

bool FinishTemporary(File& file, std::uint64_t) { return file.Close(); }

bool ReplaceKeepingSpare(const std::string& temp, const std::string& target, const std::string&) {
  return ReplaceWithTemporary(temp, target);
}

BackupReplace ReplaceMakingBackup(const std::string&, const std::string&, const std::string&) {
  return BackupReplace::NotPossible;
}

std::string ResolveLinks(const std::string& path) {
  // A symbolic link's target is what gets rewritten; the link stays a link.
  DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  HANDLE handle = CreateFileW(WidenPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  wchar_t buffer[32768];
  DWORD length = GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED);
  CloseHandle(handle);
  if (length == 0 || length >= 32768) return path;
  return Narrow(std::wstring_view(buffer, length));
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WidenPath(path).c_str()) != FALSE; }

bool CreateFolders(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.empty()) return true;
  DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (path.back() == ':') return false;  // a drive that does not exist
  std::size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0 && !CreateFolders(path.substr(0, cut))) return false;
  return CreateDirectoryW(WidenPath(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

void SleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace plat
