// Raw-data resources carried inside the running executable: on Windows the
// module's RCDATA resources, elsewhere a table compiled into the program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Calls `each` with the name of every named raw-data resource of the running
// executable, in the order of its resource directory (ascending by name);
// resources with a numeric identifier are skipped. Stops early when `each`
// returns false. An exception thrown by `each` ends the enumeration and is
// passed on to the caller.
void EnumRawResourceNames(const std::function<bool(const char* name)>& each);

// The bytes of the raw-data resource `name` (letter case does not matter, as
// with Windows resource names), valid until the process ends; nothing when
// the executable has no such resource.
std::optional<std::string_view> FindRawResource(const std::string& name);

}  // namespace plat
