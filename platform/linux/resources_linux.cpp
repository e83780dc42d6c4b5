#include <algorithm>
#include <cstring>

#include "platform/linux/resources_table.h"
#include "platform/resources.h"

namespace plat {

namespace {

// Set during static initialisation by the generated table of the executable,
// when it links one; an executable without it simply has no resources.
std::span<const EmbeddedResource> registered;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

void RegisterEmbeddedResources(std::span<const EmbeddedResource> table) { registered = table; }

void EnumRawResourceNames(const std::function<bool(const char* name)>& each) {
  for (const EmbeddedResource& resource : registered)
    if (!each(resource.name)) return;
}

std::optional<std::string_view> FindRawResource(const std::string& name) {
  const std::string key = Upper(name);
  auto it = std::lower_bound(registered.begin(), registered.end(), key,
                             [](const EmbeddedResource& r, const std::string& k) { return r.name < k; });
  if (it == registered.end() || key != it->name) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(it->data), it->size);
}

}  // namespace plat
