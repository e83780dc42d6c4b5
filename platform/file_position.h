// Reading an open file again from its start.
#pragma once

#include "platform/files.h"

namespace plat {

// Moves the file's read position back to its first byte; false when the
// system refuses (then LastSystemError says why).
bool RewindFile(File& file);

}  // namespace plat
