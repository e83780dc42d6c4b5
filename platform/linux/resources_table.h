// How a generated table of embedded resources makes itself known on
// platforms without executable resources.
#pragma once

#include <cstddef>
#include <span>

namespace plat {

struct EmbeddedResource {
  const char* name;  // upper case
  const unsigned char* data;
  std::size_t size;
};

// Called by the generated table during static initialisation; the entries
// are sorted by name (byte order) and live until the process ends.
void RegisterEmbeddedResources(std::span<const EmbeddedResource> table);

}  // namespace plat
