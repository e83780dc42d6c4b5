// The error raised when a window call of the system fails.
#pragma once

#include <windows.h>

#include "catalogs/erro.h"

namespace shell {

// An Erro with the system's text for `code`, in the runtime's wording
// ("Erro no sistema, (Código SO %d): ..."), or the unknown-error text when
// the code is 0.
Erro OsError(DWORD code);

}  // namespace shell
