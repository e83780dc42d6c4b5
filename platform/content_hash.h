// The hash of a file's bytes that an in-place copy's journal record carries
// (FNV-1a, 64 bits): the same in every build and on every system, since a
// later run compares it with the file's bytes then.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

constexpr std::uint64_t kContentHashStart = 0xcbf29ce484222325ull;

// `hash` carried over the next `size` bytes of the content.
inline std::uint64_t ContentHash(std::uint64_t hash, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
  return hash;
}

}  // namespace plat
