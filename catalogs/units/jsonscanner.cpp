/*
 * Holds the JSON scanner's texts and their table.
 */
#include "catalogs/texts.h"

namespace jsonscanner {
TNamedText sinvalidcharacter{"jsonscanner.sinvalidcharacter", "Invalid character at line %d, pos %d: '%s'"};
TNamedText sunterminatedcomment{"jsonscanner.sunterminatedcomment", "Unterminated comment at %s"};
TNamedText sopenstring{"jsonscanner.sopenstring", "String exceeds end of line"};

TNamedText* const textos[] = {&sinvalidcharacter, &sunterminatedcomment, &sopenstring};
}  // namespace jsonscanner

extern const TNamedTextTable kTabelaJsonscanner{"jsonscanner", jsonscanner::textos};
