/*
 * Seeks the descriptor to offset zero; a pipe cannot, giving false.
 */
#include <unistd.h>

#include "platform/file_position.h"

namespace plat {

bool RewindFile(File& file) { return ::lseek(static_cast<int>(file.NativeHandle()), 0, SEEK_SET) == 0; }

}  // namespace plat
