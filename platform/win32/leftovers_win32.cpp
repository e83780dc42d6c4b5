#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/content_hash.h"
#include "platform/seam.h"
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

// A bare name of the folder, never a path into another.
bool BareName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos;
}

bool WriteFully(HANDLE file, const char* data, std::size_t size) {
  const intptr_t handle = reinterpret_cast<intptr_t>(file);
  for (std::size_t put = 0; put < size;) {
    std::ptrdiff_t n = seam::calls.write(handle, data + put, size - put);
    if (n <= 0) return false;
    put += static_cast<std::size_t>(n);
  }
  return true;
}

// The error of a write that stored less than asked, never "no error".
SystemError WriteFailure() {
  SystemError error = LastSystemError();
  return error ? error : SystemError{ERROR_WRITE_FAULT};
}

bool Rewind(HANDLE file) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != FALSE;
}

// An in-place copy a session recorded before its first byte:
// "=temp<TAB>target<TAB>volume:index[<TAB>size<TAB>hash]", numbers in
// hexadecimal but the size. Tab-separated as the other records are: no
// Windows name holds a tab.
struct InPlaceCopy {
  std::string temp, target;
  CopyTarget was;
};

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

bool ParseInPlace(const std::string& line, InPlaceCopy& copy) {
  std::vector<std::string> fields;
  for (std::size_t from = 1, tab; from <= line.size(); from = tab + 1) {
    tab = line.find('\t', from);
    if (tab == std::string::npos) tab = line.size();
    fields.push_back(line.substr(from, tab - from));
  }
  if (fields.size() != 3 && fields.size() != 5) return false;
  const std::size_t colon = fields[2].find(':');
  if (colon == std::string::npos) return false;
  copy.temp = fields[0];
  copy.target = fields[1];
  copy.was.id.volume = std::strtoull(fields[2].substr(0, colon).c_str(), nullptr, 16);
  copy.was.id.index = std::strtoull(fields[2].substr(colon + 1).c_str(), nullptr, 16);
  copy.was.known = fields.size() == 5;
  if (copy.was.known) {
    copy.was.size = std::strtoull(fields[3].c_str(), nullptr, 10);
    copy.was.hash = std::strtoull(fields[4].c_str(), nullptr, 16);
  }
  return OwnForm(copy.temp) && BareName(copy.target);
}

enum class Finished { Done, NotThere, Failed };

// Copies the complete temporary `temp` over `target` again, from the start:
// the copy a killed run began. Not over another file put under the name
// since (NotThere: it is not the run's to touch), nor when the target
// holds exactly the bytes it held before that copy: the copy never wrote,
// or the user has put the old content back into the same file, and either
// way it is a whole file to keep. `error`: why it Failed.
Finished FinishInPlace(const std::wstring& temp, const std::wstring& target, const CopyTarget& was,
                       SystemError& error) {
  auto failed = [&error](SystemError why = LastSystemError()) {
    error = why ? why : SystemError{ERROR_WRITE_FAULT};
    return Finished::Failed;
  };
  if (!PlainFile(target)) return Finished::NotThere;
  Handle file(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) return GetLastError() == ERROR_FILE_NOT_FOUND ? Finished::NotThere : failed();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return failed();
  const FileId id{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  if (id != was.id || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return Finished::NotThere;
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  std::uint64_t hash = 0;
  if (was.known && size == was.size && HashOf(file.get(), hash) && hash == was.hash) return Finished::Done;
  Handle source(CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER length;
  if (!source.Valid() || !GetFileSizeEx(source.get(), &length) || !Rewind(file.get())) return failed();
  std::string block(1 << 16, '\0');
  for (;;) {
    std::ptrdiff_t got =
        seam::calls.read(reinterpret_cast<intptr_t>(source.get()), block.data(), block.size());
    if (got < 0) return failed();
    if (got == 0) break;
    if (!WriteFully(file.get(), block.data(), static_cast<std::size_t>(got))) return failed(WriteFailure());
  }
  const intptr_t handle = reinterpret_cast<intptr_t>(file.get());
  if (SystemError cut = seam::calls.truncate(handle, static_cast<std::uint64_t>(length.QuadPart)))
    return failed(cut);
  if (SystemError flushed = seam::calls.flush_handle(handle)) return failed(flushed);
  return Finished::Done;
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

bool HashOf(HANDLE file, std::uint64_t& hash) {
  hash = kContentHashStart;
  if (!Rewind(file)) return false;
  std::string block(1 << 16, '\0');
  for (;;) {
    std::ptrdiff_t got = seam::calls.read(reinterpret_cast<intptr_t>(file), block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) return true;
    hash = ContentHash(hash, block.data(), static_cast<std::size_t>(got));
  }
}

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

SystemError LeftoverJournal::Sweep() {
  if (prefix_.empty()) return {};
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((prefix_ + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return {};
  const std::wstring state = prefix_.substr(0, prefix_.find_last_of(L'\\') + 1);
  std::vector<std::wstring> journals;
  do {
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      journals.push_back(state + found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  const std::wstring folder = Widen(folder_.empty() ? std::string(".\\") : folder_);
  // What stays is told once, by its first cause: the rest is settled all
  // the same.
  SystemError first;
  auto stays = [&first](SystemError why = LastSystemError()) {
    if (!first) first = why ? why : SystemError{ERROR_CAN_NOT_COMPLETE};
  };
  auto drop = [&stays](const std::wstring& journal) {
    if (!DeleteFileW(journal.c_str())) stays();
  };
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
    // A session killed between making its journal and writing the folder's
    // line into it: every name comes after that line, so it recorded none,
    // and no run could ever match it to a folder.
    if (at == std::string::npos) {
      drop(journal);
      continue;
    }
    // Another folder whose key is the same: not ours to judge.
    if (text.compare(0, at, where_) != 0) continue;
    std::vector<std::string> lines;
    for (++at; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) break;  // a record cut short by the kill
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    bool settled = true;
    // An in-place copy cut short first: its temporary is the only complete
    // new content, and goes with the other names only once the copy is
    // finished or not to be made.
    std::set<std::string> unfinished;
    for (const std::string& line : lines) {
      InPlaceCopy copy;
      if (line.empty() || line[0] != '=' || !ParseInPlace(line, copy)) continue;
      const std::wstring temp = folder + Widen(copy.temp);
      if (!PlainFile(temp)) continue;
      SystemError error;
      if (FinishInPlace(temp, folder + Widen(copy.target), copy.was, error) == Finished::Failed) {
        unfinished.insert(copy.temp);
        settled = false;
        stays(error);
      }
    }
    for (const std::string& line : lines) {
      if (line.empty() || line[0] == '=') continue;
      std::size_t tab = line.find('\t');
      if (tab == std::string::npos) {
        if (!OwnForm(line) || unfinished.count(line)) continue;
        std::wstring path = folder + Widen(line);
        if (PlainFile(path) && !Remove(path)) {
          settled = false;
          stays();
        }
        continue;
      }
      // An old file moved aside: removed once its new file has the name,
      // otherwise given its name back, never lost.
      std::string aside = line.substr(0, tab), target = line.substr(tab + 1);
      if (!OwnForm(aside) || !BareName(target)) continue;
      std::wstring aside_path = folder + Widen(aside), target_path = folder + Widen(target);
      if (!PlainFile(aside_path)) continue;
      bool done = GetFileAttributesW(target_path.c_str()) != INVALID_FILE_ATTRIBUTES
                      ? Remove(aside_path)
                      : MoveFileExW(aside_path.c_str(), target_path.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
      if (!done) {
        settled = false;
        stays();
      }
    }
    // What could not be settled stays recorded for a later run.
    if (settled) drop(journal);
  }
  return first;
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
    if (!WriteFully(file_, head.data(), head.size())) {
      failed_ = true;
      return WriteFailure();
    }
  }
  if (!WriteFully(file_, lines.data(), lines.size())) {
    failed_ = true;
    return WriteFailure();
  }
  if (SystemError error = seam::calls.flush_handle(reinterpret_cast<intptr_t>(file_))) {
    failed_ = true;
    return error;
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

SystemError LeftoverJournal::RecordInPlace(const std::string& temp, const std::string& target,
                                           const CopyTarget& was, bool& made) {
  made = false;
  // No journal, or one that failed before: the names were never provable,
  // and neither would the copy be.
  if (failed_ || prefix_.empty()) return {};
  std::string line = "=";
  for (const std::string& field : {temp, target, Hex(was.id.volume) + ":" + Hex(was.id.index)})
    line.append(field).append("\t");
  if (was.known) line.append(std::to_string(was.size)).append("\t").append(Hex(was.hash)).append("\t");
  line.back() = '\n';
  if (SystemError error = Append(line)) return error;
  made = true;
  return {};
}

SystemError LeftoverJournal::Close() {
  if (file_ == INVALID_HANDLE_VALUE) return std::exchange(left_, {});
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  if (keep_ || DeleteFileW(path_.c_str())) return std::exchange(left_, {});
  SystemError error = LastSystemError();
  return error ? error : SystemError{ERROR_CAN_NOT_COMPLETE};
}

}  // namespace plat::detail
