/*
 * Opens, describes, lists, creates and removes files and folders on Windows, and decides which
 * links may be followed. Paths pass through WidenPath on their way to the wide-character calls,
 * and names handed back pass through Narrow. The opening functions turn a failed handle into
 * File::kInvalid. OpenForRewrite joins most of the pieces: it waits with Backoff, compares owners
 * as SID bytes and reaches a link's target through File::OpenRead. The functions share no state
 * but the thread's last error, so after a failure that code has to be read before another system
 * call can overwrite it.
 */
#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <vector>

#include "platform/files.h"
#include "platform/seam.h"
#include "platform/win32/backoff.h"
#include "platform/win32/handle.h"
#include "platform/win32/link_rule.h"
#include "platform/win32/utf16.h"

namespace plat {

const char kSeparator = '\\';

// Nothing for an empty path or a name that cannot be looked at. A link gives its own attributes,
// not its target's.
std::optional<uint32_t> GetAttributes(const std::string& path) {
  if (path.empty()) return std::nullopt;
  DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return static_cast<uint32_t>(attributes);
}

NameState LookAtName(const std::string& path) {
  // The attributes of the name itself: a link is there even when it leads
  // nowhere.
  NameState state;
  state.attributes = GetAttributes(path);
  state.taken = state.attributes.has_value();
  return state;
}

// A pattern that matches nothing gives an empty list and leaves `error` alone. When the listing
// breaks off midway, `error` is set and the entries read so far are still returned, so a caller
// that needs the whole folder must check it. `error` is not cleared on success.
std::vector<DirEntry> ListFolder(const std::string& pattern, SystemError* error) {
  std::vector<DirEntry> entries;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(WidenPath(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (error && code != ERROR_FILE_NOT_FOUND && code != ERROR_NO_MORE_FILES)
      *error = SystemError{static_cast<int>(code)};
    return entries;
  }
  do {
    entries.push_back({Narrow(data.cFileName), static_cast<uint32_t>(data.dwFileAttributes)});
  } while (FindNextFileW(find, &data));
  // FindNextFileW also returns false at the normal end, and only the code tells the two apart. It
  // is read before FindClose, which may change it.
  DWORD code = GetLastError();
  if (error && code != ERROR_NO_MORE_FILES) *error = SystemError{static_cast<int>(code)};
  FindClose(find);
  return entries;
}

namespace {
// CreateFileW reports failure as INVALID_HANDLE_VALUE; File::Close compares with kInvalid.
intptr_t ToHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? File::kInvalid : reinterpret_cast<intptr_t>(handle);
}
}  // namespace

SystemError LastSystemError() { return SystemError{static_cast<int>(GetLastError())}; }

namespace {

// The owner of the open file `handle` (opened with READ_CONTROL).
std::vector<BYTE> OwnerOfHandle(HANDLE handle) {
  // `owner` will point into the block that `descriptor` receives, so the SID is copied out before
  // LocalFree. Any failure leaves the result empty.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<BYTE> sid;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) == ERROR_SUCCESS &&
      owner && IsValidSid(owner)) {
    auto* bytes = static_cast<BYTE*>(owner);
    sid.assign(bytes, bytes + GetLengthSid(owner));
  }
  if (descriptor) LocalFree(descriptor);
  return sid;
}

// The owner of what `path` names, or of the link itself.
std::vector<BYTE> OwnerOf(const std::wstring& path, bool link_itself) {
  // Backup semantics are needed to open a folder at all. The reparse flag decides whose owner is
  // read: with it the link's own, without it that of the file or folder the link leads to.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (link_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle =
      CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::vector<BYTE> sid = OwnerOfHandle(handle);
  CloseHandle(handle);
  return sid;
}

std::vector<BYTE> RunnerSid() {
  HANDLE token = nullptr;
  std::vector<BYTE> sid;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
  DWORD size = 0;
  // This first call is meant to fail: it only reports how many bytes the token's user record
  // takes, since a SID has no fixed length.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    // The SID lies inside `buffer`, so its bytes are copied before the buffer goes away. Owners
    // are kept as plain bytes to let == compare them.
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    auto* bytes = static_cast<BYTE*>(user);
    sid.assign(bytes, bytes + GetLengthSid(user));
  }
  CloseHandle(token);
  return sid;
}

}  // namespace

// A symbolic link or junction is followed only when its owner is the
// runner or the owner of its target. Where owners cannot be read (Wine
// keeps none) they compare equal, and the link is followed.
bool LinkTrusted(const std::string& path) {
  std::wstring wide = WidenPath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  // Only a reparse point has a link owner to judge. Other names, and names that cannot be looked
  // at, pass without an owner being read.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  std::vector<BYTE> link = OwnerOf(wide, true);
  std::vector<BYTE> target = OwnerOf(wide, false);
  return link == target || link == RunnerSid();
}

// Windows has two codes for a full volume, and either may come back from a write.
bool IsDiskFull(SystemError error) {
  return error.code == ERROR_DISK_FULL || error.code == ERROR_HANDLE_DISK_FULL;
}

// Narrower than Transient: access denied is left out, because it can also mean missing permission
// rather than another program's open handle.
bool IsInUse(SystemError error) {
  return error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION;
}

std::string Describe(SystemError error) {
  if (!error) return std::string();
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast of a pointer to a pointer and the LocalFree below. Inserts are ignored because no
  // arguments are passed for placeholders in the message.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error.code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string described = length ? Narrow(std::wstring_view(text, length)) : std::string();
  if (text) LocalFree(text);
  // System messages end in a full stop and a line break, which would spoil a longer sentence:
  // "Access is denied.\r\n" becomes "Access is denied". A code without text, say 12345, becomes
  // "error 12345".
  while (!described.empty() && (described.back() == '\n' || described.back() == '\r' ||
                                described.back() == ' ' || described.back() == '.'))
    described.pop_back();
  return described.empty() ? "error " + std::to_string(error.code) : described;
}

File File::OpenRead(const std::string& path, SystemError* error) {
  // Others may read alongside, but while this handle is open nobody can open the file for writing
  // or delete it. The open fails with a sharing violation if somebody already has it open for
  // writing. Links are followed, and a folder cannot be opened this way.
  HANDLE handle = CreateFileW(WidenPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && error) *error = LastSystemError();
  return File(ToHandle(handle));
}

std::optional<FileFacts> File::Facts() const {
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsOpen() || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  FileFacts facts;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    facts.kind = FileKind::Directory;
  else
    facts.kind = GetFileType(handle) == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
  // Volume serial number and file index together identify the file, so two names of one file give
  // the same id. The index comes in two halves: high 1 and low 2 make 0x100000002.
  facts.id = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  facts.links = info.nNumberOfLinks;
  facts.attributes = info.dwFileAttributes;
  facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // A FILETIME count, in steps of 100 nanoseconds since 1601.
  facts.modified = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                   info.ftLastWriteTime.dwLowDateTime;
  FILE_BASIC_INFO basic;
  // The change time also moves when attributes or the name change, not just the content. It needs
  // this second query; if that fails, `changed` keeps its default and the other facts still stand.
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    facts.changed = basic.ChangeTime.QuadPart;
  return facts;
}

// An existing file is emptied, and nobody else can open it while this handle lives.
File File::CreateAlways(const std::string& path) {
  return File(ToHandle(CreateFileW(WidenPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

// Fails if the name is taken, so an existing file is never overwritten. The check and the creation
// are one step.
File File::CreateNew(const std::string& path) {
  return File(ToHandle(CreateFileW(WidenPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

bool File::Close() {
  if (handle_ == kInvalid) return true;
  BOOL closed = CloseHandle(reinterpret_cast<HANDLE>(handle_));
  // The handle is forgotten even when closing failed, so a second Close does nothing and cannot
  // hit a handle value the system has since given to something else.
  handle_ = kInvalid;
  return closed != FALSE;
}

std::optional<FileFacts> FactsOfName(const std::string& path) {
  // Asking for attributes only, with all sharing allowed, works even on a file another program
  // holds without sharing. A link is described itself, not its target.
  HANDLE handle = CreateFileW(WidenPath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return File(reinterpret_cast<intptr_t>(handle)).Facts();
}

// Judged by the name's own attributes: a junction carries the directory flag and counts as
// Directory. Other is never returned here.
std::optional<FileKind> KindOf(const std::string& path) {
  DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
}

namespace {

std::string FinalPathOf(HANDLE handle, const std::string& fallback) {
  std::vector<wchar_t> buffer(32768);
  DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), 32768, FILE_NAME_NORMALIZED);
  // When the buffer is too small the call returns the size it needs instead of writing the path,
  // so a large length is a failure just like zero.
  if (length == 0 || length >= 32768) return fallback;
  return Narrow(std::wstring_view(buffer.data(), length));
}

}  // namespace

LinkForm LinkFormOf(const std::string& path) {
  const std::wstring wide = WidenPath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return LinkForm::None;
  // Followed: a link that leads nowhere fails to open.
  HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Only a missing target makes the link Indirect. Another failure, such as refused access, does
    // not show that the target is absent, so the link counts as Direct.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LinkForm::Indirect
                                                                          : LinkForm::Direct;
  }
  CloseHandle(handle);
  return LinkForm::Direct;
}

std::string ResolveLinks(const std::string& path) {
  // A symbolic link's target is what gets rewritten; the link stays a link.
  DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  // No access rights are requested, as the handle serves only to ask for the final path. Without
  // backup semantics a link to a folder does not open, and its path comes back unchanged.
  HANDLE handle = CreateFileW(WidenPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  std::string final_path = FinalPathOf(handle, path);
  CloseHandle(handle);
  return final_path;
}

// Opened without following first: a plain file is that handle. A link is
// judged on handles: its own owner read from the link opened as itself,
// which is held without delete sharing so the name cannot be swapped
// meanwhile, and its target's from the file it then opens.
File OpenForRewrite(const std::string& path, Reached& reached, SystemError* error,
                    std::optional<FileFacts>*) {
  const std::wstring wide = WidenPath(path);
  reached = Reached::Directly;
  // A file another program holds for a moment (a scanner, an indexer) is
  // waited for, briefly.
  HANDLE first = INVALID_HANDLE_VALUE;
  // The waits run 10, 20, 40, 80, 160 and then 250 ms, so a file that stays held is tried about a
  // dozen times before its error is reported.
  for (Backoff backoff;;) {
    first = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (first != INVALID_HANDLE_VALUE) break;
    // Saved now because GetFileAttributesW below may replace the last error. It is put back before
    // leaving the loop, where LastSystemError reads it for the caller.
    const SystemError why = LastSystemError();
    // A folder reads as access denied too, and never stops being one.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!Transient(why) || folder || !backoff.Wait()) {
      SetLastError(static_cast<DWORD>(why.code));
      break;
    }
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (first == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(first, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (first == INVALID_HANDLE_VALUE && error) *error = LastSystemError();
    return File(ToHandle(first));
  }
  // Owns the first handle from here on, keeping the link in place until every return below has
  // been decided.
  Handle link(first);
  reached = Reached::ByLink;
  // Opened by path again, this time following the link. On failure OpenRead has already filled
  // `error`, and `reached` stays ByLink.
  File target = File::OpenRead(path, error);
  if (!target.IsOpen()) return target;
  std::vector<BYTE> link_owner = OwnerOfHandle(link.get());
  if (link_owner == OwnerOfHandle(reinterpret_cast<HANDLE>(target.NativeHandle())) ||
      link_owner == RunnerSid())
    return target;
  // The target was opened but is not handed out: the caller gets a closed File, and `reached`
  // tells this refusal from an ordinary failure to open.
  reached = Reached::RefusedLink;
  if (error) *error = SystemError{ERROR_CANT_ACCESS_FILE};
  return File();
}

std::string FinalPath(const File& file, const std::string& path) {
  if (!file.IsOpen()) return path;
  return FinalPathOf(reinterpret_cast<HANDLE>(file.NativeHandle()), path);
}

// Removes a link itself, not the file it leads to.
bool RemoveFile(const std::string& path) { return DeleteFileW(WidenPath(path).c_str()) != FALSE; }

// Works from the far end back to the first folder that exists. For "C:\a\b" on an empty drive it
// calls itself with "C:\a" and then "C:", which exists, and on the way back makes a and then b.
// Parents already made stay when a later step fails.
bool CreateFolders(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.empty()) return true;
  DWORD attributes = GetFileAttributesW(WidenPath(path).c_str());
  // A name that is already there is enough only if it is a folder; a file in its place is a
  // failure.
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (path.back() == ':') return false;  // a drive that does not exist
  std::size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0 && !CreateFolders(path.substr(0, cut))) return false;
  // Another process may make the same folder after the look above, and that counts as success.
  return CreateDirectoryW(WidenPath(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    // A path that does not fit is cut and the full buffer size returned, so only a smaller length
    // proves it is whole. Otherwise the buffer doubles, from 260 to 520 to 1040 characters, and
    // the call is repeated.
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

void SleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace plat
