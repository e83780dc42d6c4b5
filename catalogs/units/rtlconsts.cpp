/*
 * Holds the file, stream, resource and list texts with their table. The two stream errors take no
 * argument; the others take one each.
 */
#include "catalogs/texts.h"

namespace rtlconsts {
TNamedText sfopenerror{"rtlconsts.sfopenerror", "Unable to open file \"%s\""};
TNamedText sfcreateerror{"rtlconsts.sfcreateerror", "Unable to create file \"%s\""};
TNamedText sreaderror{"rtlconsts.sreaderror", "Stream read error"};
TNamedText swriteerror{"rtlconsts.swriteerror", "Stream write error"};
// MergeAndApplyCatalogs fills this with the resource's name before any catalog is applied, so
// there it appears in the text in force until then.
TNamedText sresnotfound{"rtlconsts.sresnotfound", "Resource \"%s\" not found"};
TNamedText slistindexerror{"rtlconsts.slistindexerror", "List index (%d) out of bounds"};
TNamedText sduplicatename{"rtlconsts.sduplicatename",
                          "Duplicate name: A component named \"%s\" already exists"};

// The last two are not declared in texts.h and are reached only through this list.
TNamedText* const textos[] = {&sfopenerror,  &sfcreateerror,   &sreaderror,    &swriteerror,
                              &sresnotfound, &slistindexerror, &sduplicatename};
}  // namespace rtlconsts

extern const TNamedTextTable kTabelaRtlconsts{"rtlconsts", rtlconsts::textos};
