// The system calls that move file bytes go through these pointers, so tests
// can make a read or a write fail for real at a chosen moment. Production
// code never changes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::seam {

using ReadFn = std::ptrdiff_t (*)(intptr_t handle, void* buffer, std::size_t size);
using WriteFn = std::ptrdiff_t (*)(intptr_t handle, const void* data, std::size_t size);

extern ReadFn read;
extern WriteFn write;

// The platform's own implementations, for a replacement to fall back on.
std::ptrdiff_t SystemRead(intptr_t handle, void* buffer, std::size_t size);
std::ptrdiff_t SystemWrite(intptr_t handle, const void* data, std::size_t size);

}  // namespace plat::seam
