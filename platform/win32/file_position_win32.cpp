/*
 * Moves an open file's read and write position back to its first byte.
 */
#include <windows.h>

#include "platform/file_position.h"

namespace plat {

bool RewindFile(File& file) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(reinterpret_cast<HANDLE>(file.NativeHandle()), zero, nullptr, FILE_BEGIN) != 0;
}

}  // namespace plat
