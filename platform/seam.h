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
  // Makes the written bytes of the files `paths` durable. On a failure,
  // `failed` is the index of a file whose bytes may not be.
  SystemError (*flush)(const std::vector<std::string>& paths, std::size_t& failed);
  // Makes the names of the folder `folder` durable.
  SystemError (*flush_folder)(const std::string& folder);
  // Puts the complete file `temp` in the place of `target`, one step.
  SystemError (*replace)(const std::string& temp, const std::string& target);
  // A second name `name` for the file `existing`; fails if `name` exists.
  SystemError (*link)(const std::string& existing, const std::string& name);
  // Moves `from` to `to`, replacing what `to` names, one step.
  SystemError (*rename)(const std::string& from, const std::string& to);
  SystemError (*unlink)(const std::string& path);
  // Gives the open file an owner and a group (POSIX ids; unused on Windows).
  SystemError (*chown)(intptr_t handle, std::uint32_t owner, std::uint32_t group);
};

// The table in force.
extern Calls calls;
// The platform's own implementations, for a replacement to fall back on.
const Calls& System();

}  // namespace plat::seam
