// Every system call of the durable path (moving file bytes, making them
// durable, putting new names in place, removing what is left) goes through
// one table, so a test can make any of them fail for real at a chosen
// moment, or watch their order. Production code never changes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace plat::seam {

struct Calls {
  std::ptrdiff_t (*read)(intptr_t handle, void* buffer, std::size_t size);
  std::ptrdiff_t (*write)(intptr_t handle, const void* data, std::size_t size);
  // Makes a new file `path`, opened for reading and writing, with the
  // permissions `mode`; fails if anything has that name, a link included.
  SystemError (*create)(const std::string& path, std::uint32_t mode, intptr_t& handle);
  // Sets the open file's length (ftruncate, end-of-file information).
  SystemError (*truncate)(intptr_t handle, std::uint64_t size);
  // Reserves room for the open file's first `size` bytes, growing it if
  // shorter (posix_fallocate).
  SystemError (*allocate)(intptr_t handle, std::uint64_t size);
  // Gives the open file the permission bits `mode` (POSIX; unused on Windows).
  SystemError (*chmod)(intptr_t handle, std::uint32_t mode);
  // Gives the open file an owner and a group (POSIX ids; unused on Windows).
  SystemError (*chown)(intptr_t handle, std::uint32_t owner, std::uint32_t group);
  // Makes the open file's written bytes durable (fdatasync, FlushFileBuffers).
  SystemError (*flush_handle)(intptr_t handle);
  // Makes the names of the open folder durable (fsync of the folder).
  SystemError (*flush_folder_handle)(intptr_t handle);
  // Makes the written bytes of the file `path` durable (fdatasync,
  // FlushFileBuffers).
  SystemError (*flush_file)(const std::string& path);
  // Makes every written byte on the file system of the open folder durable
  // at once (syncfs); Windows has no such call and says so. A write-back
  // error is told once to each open description of a folder (not to each
  // descriptor: a duplicate shares it), and only to one opened before the
  // error was told to anybody.
  SystemError (*flush_file_system)(intptr_t folder);
  // Makes the names of the folder `folder` durable (fsync of the folder).
  SystemError (*flush_folder)(const std::string& folder);
  // Puts the complete file `temp` in the place of `target`, one step.
  SystemError (*replace)(const std::string& temp, const std::string& target);
  // A second name `name` for the file `existing`; fails if `name` exists.
  SystemError (*link)(const std::string& existing, const std::string& name);
  // Swaps the files named `a` and `b` in one step: each name then holds the
  // other's file (renameat2 with RENAME_EXCHANGE). Where the file system or
  // the system cannot, it says so (EINVAL, ENOSYS, EOPNOTSUPP; always on
  // Windows) and nothing moved.
  SystemError (*exchange)(const std::string& a, const std::string& b);
  // Moves `from` to `to`, replacing what `to` names, one step.
  SystemError (*rename)(const std::string& from, const std::string& to);
  SystemError (*unlink)(const std::string& path);
  // Removes the name `name` from the open folder `folder`, known by its
  // handle alone: for a thread of the session that must not look a folder
  // up by its name while another closes its own handle of it (unlinkat;
  // not supported on Windows).
  SystemError (*unlink_in)(intptr_t folder, const std::string& name);
  // Opens the existing file `name` of the open folder `folder` for writing,
  // never through a link (an old file the session swapped out of its
  // name, whose blocks a new file writes over; not supported on Windows).
  SystemError (*open_existing)(intptr_t folder, const std::string& name, intptr_t& handle);
  // Takes (`take`) or lets go of a write lease on the open file: granted
  // only while no other descriptor, of any process, has it open (fcntl
  // F_SETLEASE; not supported on Windows).
  SystemError (*lease)(intptr_t handle, bool take);
  // Gives the open file the access list of the security descriptor
  // `descriptor` (its explicit entries, and whether it inherits), never its
  // owner (Windows; not called elsewhere).
  SystemError (*set_access_list)(intptr_t handle, const void* descriptor);
};

// The table in force.
extern Calls calls;
// The platform's own implementations, for a replacement to fall back on.
const Calls& System();

}  // namespace plat::seam
