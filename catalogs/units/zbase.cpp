/*
 * Holds four short status texts of the compression library and their table; none has a conversion,
 * so Formatar returns them unchanged.
 */
#include "catalogs/texts.h"

namespace zbase {
TNamedText sneeddict{"zbase.sneeddict", "need dictionary"};
TNamedText sstreamend{"zbase.sstreamend", "stream end"};
TNamedText sdataerror{"zbase.sdataerror", "data error"};
TNamedText sbuferror{"zbase.sbuferror", "buffer error"};

TNamedText* const textos[] = {&sneeddict, &sstreamend, &sdataerror, &sbuferror};
}  // namespace zbase

extern const TNamedTextTable kTabelaZbase{"zbase", zbase::textos};
