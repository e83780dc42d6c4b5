#include "catalogs/texts.h"

namespace zbase {
TNamedText sneeddict{"zbase.sneeddict", "need dictionary", "need dictionary"};
TNamedText sstreamend{"zbase.sstreamend", "stream end", "stream end"};
TNamedText sdataerror{"zbase.sdataerror", "data error", "data error"};
TNamedText sbuferror{"zbase.sbuferror", "buffer error", "buffer error"};

TNamedText* const textos[] = {&sneeddict, &sstreamend, &sdataerror, &sbuferror};
}  // namespace zbase

extern const TNamedTextTable kTabelaZbase{"zbase", zbase::textos};
