/*
 * Defines the compression stream's seek error text and lists it in an externally visible table.
 */
#include "catalogs/texts.h"

namespace zstream {
TNamedText sseeknotimplemented{"zstream.sseeknotimplemented", "Compression stream seek error"};

TNamedText* const textos[] = {&sseeknotimplemented};
}  // namespace zstream

extern const TNamedTextTable kTabelaZstream{"zstream", zstream::textos};
