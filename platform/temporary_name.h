// Names of the temporary files the platform layer makes beside a target.
#pragma once

#include <string>

namespace plat {

// A random name of the temporary form, `.zr-` and nine letters or digits:
// short and of one length whatever the target's name, so every name the
// file system can hold can be rewritten. What ties it to its target is kept
// elsewhere (the session, and the leftover journal), never in the name.
std::string RandomTemporaryName();

// The folder part of `path` with its separator ("dir/" for "dir/a.txt"),
// or the empty text for a bare name.
std::string FolderPartOf(const std::string& path);

}  // namespace plat
