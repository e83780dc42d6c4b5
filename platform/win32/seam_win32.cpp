#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include "platform/seam.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace plat::seam {

namespace {

SystemError Failure() { return LastSystemError(); }

std::ptrdiff_t Read(intptr_t handle, void* buffer, std::size_t size) {
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, chunk, &got, nullptr)) {
    // A pipe's writer closing is the end of the data, not a failure.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}
std::ptrdiff_t Write(intptr_t handle, const void* data, std::size_t size) {
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD put = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle), data, chunk, &put, nullptr)) return -1;
  return static_cast<std::ptrdiff_t>(put);
}

// Windows makes its temporary files with their access list from the start:
// the session's own call, not this one.
SystemError Create(const std::string&, std::uint32_t, intptr_t&) { return SystemError{ERROR_NOT_SUPPORTED}; }

SystemError Truncate(intptr_t handle, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), FileEndOfFileInfo, &end, sizeof end))
    return {};
  return Failure();
}

SystemError Allocate(intptr_t handle, std::uint64_t size) {
  FILE_ALLOCATION_INFO room{};
  room.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), FileAllocationInfo, &room, sizeof room))
    return {};
  return Failure();
}

// Permission bits and owners are POSIX's: Windows carries the security
// descriptor over instead.
SystemError Chmod(intptr_t, std::uint32_t) { return SystemError{ERROR_NOT_SUPPORTED}; }
SystemError Chown(intptr_t, std::uint32_t, std::uint32_t) { return {}; }

SystemError FlushHandle(intptr_t handle) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) return {};
  return Failure();
}
SystemError FlushFolderHandle(intptr_t handle) { return FlushHandle(handle); }

// FlushFileBuffers needs write access; the file is shared so the flush
// works while nothing else holds it.
SystemError FlushPath(const std::wstring& path, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file.Valid() || !FlushFileBuffers(file.get())) return Failure();
  return {};
}

SystemError FlushFile(const std::string& path) { return FlushPath(WidenFullPath(path)); }

// Flushing a whole volume takes an administrator; files are flushed one by
// one instead.
SystemError FlushFileSystem(intptr_t) { return SystemError{ERROR_NOT_SUPPORTED}; }

// One rename over the target: the old file goes only as the new one takes
// its name. Windows refuses it while another program has the target open;
// the session then moves the old file aside first.
SystemError Replace(const std::string& temp, const std::string& target) {
  if (MoveFileExW(WidenFullPath(temp).c_str(), WidenFullPath(target).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  return Failure();
}

// NTFS journals names itself; flushing the folder asks it to write them
// now. Where a folder cannot be opened for that, the journal still does.
SystemError FlushFolder(const std::string& folder) {
  FlushPath(WidenFullPath(folder.empty() ? std::string(".") : folder), FILE_FLAG_BACKUP_SEMANTICS);
  return {};
}

SystemError Link(const std::string& existing, const std::string& name) {
  if (CreateHardLinkW(WidenPath(name).c_str(), WidenPath(existing).c_str(), nullptr)) return {};
  return Failure();
}

SystemError Rename(const std::string& from, const std::string& to) {
  if (MoveFileExW(WidenFullPath(from).c_str(), WidenFullPath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  return Failure();
}

// No call swaps two files' names in one step here.
SystemError Exchange(const std::string&, const std::string&) { return SystemError{ERROR_NOT_SUPPORTED}; }

SystemError Unlink(const std::string& path) {
  if (DeleteFileW(WidenPath(path).c_str())) return {};
  return Failure();
}

// Names are removed by path here.
SystemError UnlinkIn(intptr_t, const std::string&) { return SystemError{ERROR_NOT_SUPPORTED}; }
SystemError OpenExisting(intptr_t, const std::string&, intptr_t&) { return SystemError{ERROR_NOT_SUPPORTED}; }
SystemError Lease(intptr_t, bool) { return SystemError{ERROR_NOT_SUPPORTED}; }

// The owner is left as the file was created: Windows refuses an owner the
// caller may not assign (a file of another account it may still write).
SystemError SetAccessList(intptr_t handle, const void* descriptor) {
  auto* security = static_cast<PSECURITY_DESCRIPTOR>(const_cast<void*>(descriptor));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted) ||
      !GetSecurityDescriptorControl(security, &control, &revision))
    return Failure();
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
  DWORD result = SetSecurityInfo(reinterpret_cast<HANDLE>(handle), SE_FILE_OBJECT, what, nullptr, nullptr,
                                 present ? dacl : nullptr, nullptr);
  return result == ERROR_SUCCESS ? SystemError{} : SystemError{static_cast<int>(result)};
}

}  // namespace

const Calls& System() {
  static const Calls calls{.read = &Read,
                           .write = &Write,
                           .create = &Create,
                           .truncate = &Truncate,
                           .allocate = &Allocate,
                           .chmod = &Chmod,
                           .chown = &Chown,
                           .flush_handle = &FlushHandle,
                           .flush_folder_handle = &FlushFolderHandle,
                           .flush_file = &FlushFile,
                           .flush_file_system = &FlushFileSystem,
                           .flush_folder = &FlushFolder,
                           .replace = &Replace,
                           .link = &Link,
                           .exchange = &Exchange,
                           .rename = &Rename,
                           .unlink = &Unlink,
                           .unlink_in = &UnlinkIn,
                           .open_existing = &OpenExisting,
                           .lease = &Lease,
                           .set_access_list = &SetAccessList};
  return calls;
}

}  // namespace plat::seam
