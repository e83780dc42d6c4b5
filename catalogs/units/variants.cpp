/*
 * Holds the single text about an invalid variant type, and its table.
 */
#include "catalogs/texts.h"

namespace variants {
TNamedText sinvalidvartype{"variants.sinvalidvartype", "Invalid variant type"};

TNamedText* const textos[] = {&sinvalidvartype};
}  // namespace variants

extern const TNamedTextTable kTabelaVariants{"variants", variants::textos};
