// Pictures stored in the executable as PNG raw-data resources, decoded with
// the system's imaging component (WIC).
#pragma once

#include <windows.h>

namespace shell {

// The picture as an icon with its alpha channel, decoded once per process
// and kept; nullptr when the resource is missing or cannot be decoded.
HICON PngResourceIcon(const wchar_t* name);

}  // namespace shell
