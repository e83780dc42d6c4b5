// File-name wildcards for platforms whose listing takes no pattern.
#pragma once

#include <string_view>

namespace plat {

// `*` matches any run of bytes (none included), `?` one UTF-8 character;
// letter case counts. "*.*" matches every name, as it does on Windows.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace plat
