/*
 * Holds the JSON parser's texts and the table that lists them.
 */
#include "catalogs/texts.h"

namespace jsonparser {
TNamedText serrunexpectedeof{"jsonparser.serrunexpectedeof", "Unexpected EOF encountered."};
TNamedText serrunexpectedtoken{"jsonparser.serrunexpectedtoken", "Unexpected token (%s) encountered."};
// The colon in parentheses is plain text; only the token found is an argument, and it lands inside
// the quotes.
TNamedText serrexpectedcolon{"jsonparser.serrexpectedcolon", "Expected colon (:), got token \"%s\"."};

TNamedText* const textos[] = {&serrunexpectedeof, &serrunexpectedtoken, &serrexpectedcolon};
}  // namespace jsonparser

extern const TNamedTextTable kTabelaJsonparser{"jsonparser", jsonparser::textos};
