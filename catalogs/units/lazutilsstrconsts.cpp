/*
 * Holds two utility texts and their table; neither is declared in texts.h, so they are reached
 * through the table.
 */
#include "catalogs/texts.h"

namespace lazutilsstrconsts {
TNamedText lrsinvalidcharset{"lazutilsstrconsts.lrsinvalidcharset",
                             "The char set in mask \"%s\" is not valid!"};
TNamedText lrscomplete{"lazutilsstrconsts.lrscomplete", "Complete"};

TNamedText* const textos[] = {&lrsinvalidcharset, &lrscomplete};
}  // namespace lazutilsstrconsts

extern const TNamedTextTable kTabelaLazutilsstrconsts{"lazutilsstrconsts", lazutilsstrconsts::textos};
