// The link rule judged by name, for a folder: a symbolic link or junction
// is followed only when its owner is the runner or the owner of what it
// points to. Not a link, or a dangling one, counts as trusted: opening it
// says what it is.
#pragma once

#include <string>

namespace plat {

bool LinkTrusted(const std::string& path);

}  // namespace plat
