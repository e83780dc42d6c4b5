/*
 * Holds the one text about a directory that could not be created, and its table.
 */
#include "catalogs/texts.h"

namespace inifiles {
TNamedText serrcouldnotcreatepath{"inifiles.serrcouldnotcreatepath", "Could not create directory \"%s\""};

TNamedText* const textos[] = {&serrcouldnotcreatepath};
}  // namespace inifiles

extern const TNamedTextTable kTabelaInifiles{"inifiles", inifiles::textos};
