// The system calls that move file bytes, make them durable and put new
// files in place go through these pointers, so tests can make them fail for
// real at a chosen moment, or watch their order. Production code never
// changes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace plat::seam {

using ReadFn = std::ptrdiff_t (*)(intptr_t handle, void* buffer, std::size_t size);
using WriteFn = std::ptrdiff_t (*)(intptr_t handle, const void* data, std::size_t size);
// Makes the written bytes of the files `paths` durable. On a failure,
// `failed` is the index of a file whose bytes may not be.
using FlushFn = SystemError (*)(const std::vector<std::string>& paths, std::size_t& failed);
// Puts the complete file `temp` in the place of `target`, one step.
using ReplaceFn = SystemError (*)(const std::string& temp, const std::string& target);

extern ReadFn read;
extern WriteFn write;
extern FlushFn flush;
extern ReplaceFn replace;

// The platform's own implementations, for a replacement to fall back on.
std::ptrdiff_t SystemRead(intptr_t handle, void* buffer, std::size_t size);
std::ptrdiff_t SystemWrite(intptr_t handle, const void* data, std::size_t size);
SystemError SystemFlush(const std::vector<std::string>& paths, std::size_t& failed);
SystemError SystemReplace(const std::string& temp, const std::string& target);

}  // namespace plat::seam
