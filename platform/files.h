// The operating system's file services, as the engine and the settings use
// them. One header; platform/win32 and platform/posix implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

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

struct DirEntry {
  std::string name;  // full name, UTF-8, no folder part
  uint32_t attributes = 0;
};

// Lists a folder by a pattern: a folder, the separator, and a wildcard name
// (`*` any run, `?` one character). Entries come in the platform's order.
// A listing that cannot be opened yields nothing; an error in mid-listing
// ends it. Windows matches without regard to case; POSIX with.
std::vector<DirEntry> ListFolder(const std::string& pattern);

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
  static File OpenRead(const std::string& path);
  // Creates the file anew (an existing one is emptied) for reading and
  // writing; nobody else may open it meanwhile.
  static File CreateAlways(const std::string& path);
  // Creates a file that must not exist yet, exclusively.
  static File CreateNew(const std::string& path);

  bool IsOpen() const { return handle_ != kInvalid; }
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

// Creates a new, exclusive temporary file in the folder of `target`, named
// `<file name>.zr-tmp-<6 letters or digits>`. Its path goes to `temp_path`.
File CreateTemporaryBeside(const std::string& target, std::string& temp_path);
// True for a name of that form (the folder walk never lists them).
bool IsTemporaryName(const std::string& name);

// What the other hard links of a replaced file see.
enum class OtherNames { SeeNewContent, KeepOldContent };

// Puts the complete file `temp` in the place of `target`, keeping the
// target's attributes (POSIX: permission bits and owner). A target with
// several hard links is rewritten in place from `temp` when every name is to
// see the new content; `temp` is then removed. False on failure; `target` is
// then unchanged and `temp` still exists.
bool ReplaceWithTemporary(const std::string& temp, const std::string& target,
                          OtherNames others = OtherNames::SeeNewContent);

// Replacing many files one after another. Freeing a replaced file's blocks
// is the dearest step on file systems that trim freed blocks at once (ext4
// mounted with discard: tens of microseconds per file). While spares are
// kept, the old inode of a replaced file (when nothing else refers to it) is
// kept under a temporary-form name in its folder and reused as the next
// temporary file there, so no blocks are freed and none allocated. Every
// leftover of a killed process has a temporary-form name.
//
// Turns keeping on, or off (removing the spare).
void KeepSpares(bool keep);

// CreateTemporaryBeside, reusing the spare when it lies in the same folder
// and nothing but its name refers to it (no other open file, no other link,
// the same owner as `target`, no extended attributes). A reused file still
// holds older bytes past what is written: FinishTemporary cuts them off.
File CreateTemporaryForReplace(const std::string& target, std::string& temp_path);
// Ends the content of a temporary file at `size`, the bytes written, and
// closes it; false on failure.
bool FinishTemporary(File& file, std::uint64_t size);
// ReplaceWithTemporary, keeping the target's old inode as the spare. A link
// to the target named `backup` is not counted among the target's own: a run
// killed while backing up leaves it, and it keeps the old bytes.
bool ReplaceKeepingSpare(const std::string& temp, const std::string& target, const std::string& backup);

enum class BackupReplace { Done, NotPossible, Failed };
// Puts `temp` in the place of `target` and the target's old content at
// `backup` without copying it: the old inode takes the backup's name once
// complete, replacing an older backup only then. NotPossible (nothing
// changed) when it cannot be done so: several hard links, a backup that is a
// symbolic link, no hard links on the file system. Failed when the backup is
// in place but the target could not be replaced.
BackupReplace ReplaceMakingBackup(const std::string& temp, const std::string& target,
                                  const std::string& backup);

// The path of the file `path` finally names: a symbolic link is followed
// so that its target is rewritten and the link stays a link.
std::string ResolveLinks(const std::string& path);

bool RemoveFile(const std::string& path);

// Creates `folder` and any missing parent folders; true when it exists.
bool CreateFolders(const std::string& folder);

// Full path of the running executable, UTF-8, no length limit.
std::string ExecutablePath();

// Pauses the thread.
void SleepMilliseconds(unsigned milliseconds);

}  // namespace plat
