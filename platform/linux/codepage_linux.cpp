/*
 * Text files on Linux get Windows-1252, whatever the locale says.
 */
#include "platform/codepage.h"

namespace plat {

const CodePage& SystemCodePage() { return Windows1252(); }

}  // namespace plat
