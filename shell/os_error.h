// The error raised when a window call of the system fails.
#pragma once

#include <windows.h>

#include "catalogs/erro.h"

namespace shell {

// A TErro with the system's text for `code`, in the runtime's wording
// ("Erro no sistema, (Código SO %d): ..."), or the unknown-error text when
// the code is 0.
TErro OsError(DWORD code);

}  // namespace shell
