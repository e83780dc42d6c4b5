/*
 * Holds the JSON data texts and their table; the index and member messages take one argument each.
 */
#include "catalogs/texts.h"

namespace fpjson {
TNamedText serrcannotconvertfromnull{"fpjson.serrcannotconvertfromnull",
                                     "Cannot convert data from Null value"};
// Formatar inserts strings, so the index has to be turned into text before it is passed for %d.
TNamedText serrindexoutofbounds{"fpjson.serrindexoutofbounds", "Index %d out of bounds"};
TNamedText serrnonexistentelement{"fpjson.serrnonexistentelement", "Unknown object member: \"%s\""};

TNamedText* const textos[] = {&serrcannotconvertfromnull, &serrindexoutofbounds, &serrnonexistentelement};
}  // namespace fpjson

extern const TNamedTextTable kTabelaFpjson{"fpjson", fpjson::textos};
