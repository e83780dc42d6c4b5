#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <cwchar>
#include <memory>
#include <set>
#include <vector>

#include "platform/pending_files.h"
#include "platform/replace_session.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace plat {

namespace {

SystemError Failure() { return LastSystemError(); }

std::optional<FileFacts> FactsOf(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return File(reinterpret_cast<intptr_t>(handle)).Facts();
}

// The target's own names: a backup a killed run left as a second name of
// the file is this program's, not one of the user's links.
DWORD OwnLinks(const std::string& target, const std::string& backup) {
  std::optional<FileFacts> facts = FactsOf(WidenPath(target));
  if (!facts) return 1;
  DWORD links = facts->links;
  if (links > 1 && !backup.empty()) {
    std::optional<FileFacts> other = FactsOf(WidenPath(backup));
    if (other && other->id == facts->id) --links;
  }
  return links;
}

bool SetSize(HANDLE handle, LONGLONG size) {
  LARGE_INTEGER at;
  at.QuadPart = size;
  return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// Copies `temp` over the existing file `target`, which has other hard links
// that a replace would split off. The room is reserved first, so a full disk
// fails before a byte of the old content is touched.
SystemError RewriteInPlace(const std::string& temp, const std::string& target) {
  File source = File::OpenRead(temp);
  Handle handle(CreateFileW(WidenPath(target).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!source.IsOpen() || !handle.Valid()) return Failure();
  LARGE_INTEGER old_size, new_size;
  if (!GetFileSizeEx(handle.get(), &old_size) ||
      !GetFileSizeEx(reinterpret_cast<HANDLE>(source.NativeHandle()), &new_size))
    return Failure();
  if (new_size.QuadPart > old_size.QuadPart && !SetSize(handle.get(), new_size.QuadPart)) {
    SystemError error = Failure();
    SetSize(handle.get(), old_size.QuadPart);
    return error;
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle.get(), start, nullptr, FILE_BEGIN)) return Failure();
  std::string block(1 << 16, '\0');
  for (;;) {
    std::ptrdiff_t got = source.Read(block.data(), block.size());
    if (got < 0) return Failure();
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(handle.get(), block.data(), static_cast<DWORD>(got), &put, nullptr) ||
        put != static_cast<DWORD>(got))
      return Failure();
  }
  if (!SetSize(handle.get(), new_size.QuadPart) || !FlushFileBuffers(handle.get())) return Failure();
  return {};
}

std::wstring FolderOf(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut + 1);
}

// The model's access list, for a new file to be created with: the
// temporary file is never readable by anyone the original keeps out.
struct SecurityCopy {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  SecurityCopy() = default;
  SecurityCopy(const SecurityCopy&) = delete;
  SecurityCopy& operator=(const SecurityCopy&) = delete;
  ~SecurityCopy() {
    if (descriptor) LocalFree(descriptor);
  }
  SystemError Read(const std::string& model) {
    PACL dacl = nullptr;
    std::wstring wide = WidenPath(model);
    DWORD result = GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                         nullptr, &dacl, nullptr, &descriptor);
    return result == ERROR_SUCCESS ? SystemError{} : SystemError{static_cast<int>(result)};
  }
};

}  // namespace

// One file a session holds.
struct ReplaceSessionEntry {
  std::string temp;
  std::string target;
  File file;  // open while written
  ReplaceSession::OtherNames others = ReplaceSession::OtherNames::SeeNewContent;
  bool in_place = false;
  std::optional<FileFacts> read_as;  // the target as it was read

  void Discard() {
    file.Close();
    if (!temp.empty()) seam::calls.unlink(temp);
    temp.clear();
  }
};

// The mark of one run working in a folder: a mutex named after what the
// folder is (its volume's serial number and its file index), so every name
// of the folder meets the same one, and nothing is left in the folder. The
// system lets it go with the process, however it ends.
struct FolderLock {
  HANDLE mutex = nullptr;
  bool held = false;
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (held) ReleaseMutex(mutex);
    if (mutex) CloseHandle(mutex);
  }
};

struct ReplaceSession::State : PendingFiles<ReplaceSessionEntry> {
  using Entry = ReplaceSessionEntry;
  std::vector<std::unique_ptr<FolderLock>> locks;
  std::set<std::wstring> touched;     // folders whose names changed
  std::optional<FileFacts> expected;  // the next file's target as it was read
  std::string expected_target;
};

ReplaceSession::ReplaceSession() : state_(std::make_unique<State>()) {}

// The files it holds are dropped with its state.
ReplaceSession::~ReplaceSession() = default;

SystemError ReplaceSession::Create(const std::string& target, const std::string& model, OtherNames others,
                                   File*& content, FileId* id) {
  // Only a file left unfinished goes: what the caller expects of the file
  // read holds for the new one.
  state_->Abandon();
  SecurityCopy security;
  if (!model.empty()) {
    if (GetFileAttributesW(WidenPath(model).c_str()) == INVALID_FILE_ATTRIBUTES) return Failure();
    // Wine keeps no access lists; a system without them reports so, and the
    // folder's inheritance is then all there is on either file.
    if (SystemError error = security.Read(model);
        error && error.code != ERROR_NOT_SUPPORTED && error.code != ERROR_CALL_NOT_IMPLEMENTED)
      return error;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), security.descriptor, FALSE};
  State::Entry entry;
  entry.target = target;
  entry.others = others;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    entry.temp = FolderPartOf(target) + RandomTemporaryName();
    handle =
        CreateFileW(WidenPath(entry.temp).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    security.descriptor ? &attributes : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return Failure();
  }
  if (handle == INVALID_HANDLE_VALUE) return Failure();
  entry.file = File(reinterpret_cast<intptr_t>(handle));
  // Only an administrator may give a file away; anyone else's rewrite makes
  // the file theirs, as with any editor.
  if (security.owner)
    SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, security.owner, nullptr, nullptr,
                    nullptr);
  if (id) {
    if (std::optional<FileFacts> facts = entry.file.Facts()) *id = facts->id;
  }
  state_->Start(std::move(entry));
  content = &state_->current.file;
  return {};
}

// Windows has no cheap way to start a file's write-back early; the batch's
// flush writes it.
void ReplaceSession::Written(std::uint64_t) {}

SystemError ReplaceSession::Finish(std::uint64_t size, const std::string& backup) {
  if (!state_->has_current) return SystemError{ERROR_INVALID_FUNCTION};
  State::Entry& entry = state_->current;
  // Closed until the commit: the replace needs the file free.
  if (!entry.file.Close()) return Failure();
  if (entry.others == OtherNames::SeeNewContent && OwnLinks(entry.target, backup) > 1) entry.in_place = true;
  // Only the file itself: a backup copy made meanwhile is a new file.
  if (entry.target == state_->expected_target) {
    entry.read_as = state_->expected;
    state_->expected.reset();
  }
  pending_bytes_ += size;
  ++pending_files_;
  state_->Enqueue();
  return {};
}

void ReplaceSession::Abandon() {
  state_->Abandon();
  state_->expected.reset();
}

void ReplaceSession::ExpectUnchanged(const std::string& target, const FileFacts& read_as, const File&) {
  state_->expected = read_as;
  state_->expected_target = target;
}

// Backups are copies here: a copy is flushed like every new file, while a
// second name would leave the old file's durability to whatever wrote it,
// and ReplaceFileW's own backup is a copy under Wine.
ReplaceSession::BackupKind ReplaceSession::StageBackup(const std::string&, const std::string&,
                                                       SystemError& error) {
  error = {};
  return BackupKind::Copy;
}

void ReplaceSession::ReleaseSpares() {}

std::string ReplaceSession::WhereIs(const File& read, const std::string& path) {
  return FinalPath(read, path);
}

SystemError ReplaceSession::OpenFolder(const std::string& folder, std::function<void()> busy,
                                       std::function<bool()> give_up) {
  Handle handle(CreateFileW(WidenPath(folder.empty() ? std::string(".") : folder).c_str(),
                            FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle.Valid() || !GetFileInformationByHandle(handle.get(), &info)) return Failure();
  wchar_t key[64];
  swprintf(key, 64, L"zreplace-folder-%08lx-%08lx%08lx",
           static_cast<unsigned long>(info.dwVolumeSerialNumber),
           static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
  auto lock = std::make_unique<FolderLock>();
  // Global: an elevated run and a user's run in other sessions meet too.
  // Where the name cannot be had (another user made it first and keeps us
  // out), the run goes on unlocked rather than never.
  lock->mutex = CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + key).c_str());
  if (!lock->mutex) lock->mutex = CreateMutexW(nullptr, FALSE, (std::wstring(L"Local\\") + key).c_str());
  if (!lock->mutex) return {};
  FolderLock* taken = lock.get();
  state_->locks.push_back(std::move(lock));
  DWORD got = WaitForSingleObject(taken->mutex, 0);
  if (got == WAIT_TIMEOUT) {
    if (busy) busy();
    // In steps, so a stop asked meanwhile (Ctrl+C, a closed console) is
    // answered while waiting.
    while ((got = WaitForSingleObject(taken->mutex, 50)) == WAIT_TIMEOUT) {
      if (give_up && give_up()) return SystemError{ERROR_OPERATION_ABORTED};
    }
  }
  // Abandoned: a run that held it ended without letting go; it is ours now.
  taken->held = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
  return {};
}

SystemError ReplaceSession::Close() {
  state_->DropAll();
  pending_files_ = 0;
  pending_bytes_ = 0;
  return {};
}

ReplaceSession::CommitResult ReplaceSession::Commit() {
  std::vector<State::Entry>& pending = state_->pending;
  CommitResult result;
  const std::size_t usable = FlushBatch(state_->Temps(), result);
  std::set<std::wstring> folders;
  for (; result.placed < usable; ++result.placed) {
    State::Entry& entry = pending[result.placed];
    // Another program that wrote the file, or put another in its place,
    // since it was read keeps its bytes: they are not what was replaced.
    if (entry.read_as) {
      std::optional<FileFacts> now = FactsOf(WidenPath(entry.target));
      if (!now || !SameVersion(*now, *entry.read_as)) {
        result.error = SystemError{ERROR_FILE_INVALID};
        result.changed = true;
        break;
      }
    }
    SystemError error = entry.in_place ? RewriteInPlace(entry.temp, entry.target)
                                       : seam::calls.replace(entry.temp, entry.target);
    if (error) {
      result.error = error;
      break;
    }
    if (entry.in_place) seam::calls.unlink(entry.temp);
    entry.temp.clear();
    folders.insert(FolderOf(WidenFullPath(entry.target)));
  }
  // NTFS journals names itself; flushing the folder asks it to write them
  // now. Where a folder cannot be opened for that, the journal still does.
  for (const std::wstring& folder : folders) seam::calls.flush_folder(Narrow(folder));
  state_->DropUnplaced();
  pending_files_ = 0;
  pending_bytes_ = 0;
  return result;
}

}  // namespace plat
