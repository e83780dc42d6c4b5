// The operating system's file services, as the engine and the settings use
// them. One header; platform/win32 and platform/posix implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// An operating-system error code as the system gave it: errno on POSIX,
// GetLastError() on Windows. Zero is no error.
struct SystemError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
};
// The error the last failed system call left (errno, GetLastError()).
SystemError LastSystemError();
// The system's own words for it ("Permission denied"); empty for no error.
std::string Describe(SystemError error);
// Whether it says the disk, or the user's share of it, is full.
bool IsDiskFull(SystemError error);
// Whether it says another program holds the file open in a way that
// refuses this use (Windows' sharing and lock violations).
bool IsInUse(SystemError error);

// Path separator of the platform: the backslash on Windows, '/' elsewhere.
extern const char kSeparator;

// Windows' attribute bits. The POSIX layer reports the same bits: a folder is
// kAttrDirectory, a file without a write bit is kAttrReadOnly.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrNormal = 0x80,
};

// The attributes of `path` (followed through links), or nothing when the
// query fails (missing, no access, malformed).
std::optional<uint32_t> GetAttributes(const std::string& path);

// What a name holds before a run gives it a file of its own: whether
// anything is there (a link that leads nowhere included), and the
// attributes of what it leads to. One look when it is no link: a name
// that is not there costs a search of its folder.
struct NameState {
  bool taken = false;
  std::optional<uint32_t> attributes;  // as GetAttributes gives them
};
NameState LookAtName(const std::string& path);

struct DirEntry {
  std::string name;  // full name, UTF-8, no folder part
  uint32_t attributes = 0;
};

// Lists a folder by a pattern: a folder, the separator, and a wildcard name
// (`*` any run, `?` one character). Entries come in the platform's order.
// A listing that cannot be opened yields nothing; an error in mid-listing
// ends it; either sets `error` when given (nothing matching is no error).
// Windows matches without regard to case; POSIX with.
std::vector<DirEntry> ListFolder(const std::string& pattern, SystemError* error = nullptr);

enum class FileKind {
  Regular,
  Directory,
  Other,  // pipes, sockets, devices: nothing a rewrite may open as a file
};

// What tells one file from another whatever name it is reached by: device
// and inode; on Windows the volume serial number and the file index.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

struct FileFacts {
  FileKind kind = FileKind::Other;
  FileId id;
  std::uint32_t links = 1;
  uint32_t attributes = 0;  // as GetAttributes gives them
  // What changes whenever another program writes or replaces the file.
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds (Windows: 100 ns units)
  std::int64_t changed = 0;   // the inode's change time (Windows: ChangeTime)
};

// The same file, as it was: another program neither wrote it nor put
// another file in its place meanwhile.
inline bool SameVersion(const FileFacts& a, const FileFacts& b) {
  return a.id == b.id && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

// An open file. Move-only; the destructor closes without reporting.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens an existing file for reading; others may read it, not write it.
  // Never waits: a pipe or a device is opened without blocking (Facts tells
  // what it is); a folder is refused.
  static File OpenRead(const std::string& path, SystemError* error = nullptr);
  // Creates the file anew (an existing one is emptied) for reading and
  // writing; nobody else may open it meanwhile.
  static File CreateAlways(const std::string& path);
  // Creates a file that must not exist yet, exclusively.
  static File CreateNew(const std::string& path);

  bool IsOpen() const { return handle_ != kInvalid; }
  // What the open file is; nothing when the system cannot tell.
  std::optional<FileFacts> Facts() const;
  // The platform's handle (a descriptor on POSIX), for the platform layer.
  intptr_t NativeHandle() const { return handle_; }
  // Bytes read, 0 at the end of the file, -1 when the read failed.
  std::ptrdiff_t Read(void* buffer, std::size_t size);
  // Bytes stored (possibly fewer than asked), -1 when the write failed.
  std::ptrdiff_t Write(const void* data, std::size_t size);
  // Closes; false when the system reported an error while closing.
  bool Close();

  static constexpr intptr_t kInvalid = -1;
  // Takes ownership of a handle the platform layer opened.
  explicit File(intptr_t handle) : handle_(handle) {}

 private:
  intptr_t handle_ = kInvalid;
};

// Reads until the end; false when a read fails part-way.
bool ReadAll(File& file, std::string& out);
// Writes everything, continuing after partial writes; false when a write
// stores nothing or fails while bytes remain.
bool WriteAll(File& file, const void* data, std::size_t size);

// True for a name of the temporary form `<file name>.zr-tmp-<6 letters or
// digits>`: files this program makes beside the ones it replaces. The folder
// walk never lists them.
bool IsTemporaryName(const std::string& name);

// What `path` names (links followed), for a file that could not be opened:
// a socket cannot be, and is still no file to report.
std::optional<FileKind> KindOf(const std::string& path);

// How a file opened for its rewrite was reached.
enum class Reached {
  Directly,     // by its own name in the folder
  ByLink,       // through a symbolic link the rule allows
  RefusedLink,  // through a link the rule refuses: not opened
};
// Opens `path` for reading, to rewrite it, as OpenRead does. A symbolic
// link (Windows: a link or junction) is followed only when its owner is
// the runner or the owner of what it points to (the rule Linux applies in
// sticky folders), so following it cannot hand the runner's rights to
// someone else; the rule is judged on the file it actually led to, so a
// name swapped meanwhile opens nothing the rule would not allow.
// `facts`, when given, receives the opened file's facts if they were
// looked at to open it (then they need no second look).
File OpenForRewrite(const std::string& path, Reached& reached, SystemError* error = nullptr,
                    std::optional<FileFacts>* facts = nullptr);

// Where the open file `file`, opened by `path`, finally is (links
// resolved), as the system knows the file: no second walk of the name.
std::string FinalPath(const File& file, const std::string& path);

// The path of the file `path` finally names: a symbolic link is followed
// so that its target is rewritten and the link stays a link.
std::string ResolveLinks(const std::string& path);

// What the name `path` is as a link: none; one that leads to a file; or
// one to another link, or to a name nothing has, whose end depends on names
// along the way, not on one file. One look at a name that is no link.
// (Windows: only a link to nothing is told apart as indirect.)
enum class LinkForm { None, Direct, Indirect };
LinkForm LinkFormOf(const std::string& path);

// What the name `path` itself is (a link is itself, not what it names);
// nothing when there is none.
std::optional<FileFacts> FactsOfName(const std::string& path);

bool RemoveFile(const std::string& path);

// Creates `folder` and any missing parent folders; true when it exists.
bool CreateFolders(const std::string& folder);

// Full path of the running executable, UTF-8, no length limit.
std::string ExecutablePath();

// Pauses the thread.
void SleepMilliseconds(unsigned milliseconds);

}  // namespace plat
