/*
 * Holds the dataset texts and their table. The field and edit-state messages each take one name,
 * put in quotes.
 */
#include "catalogs/texts.h"

namespace dbconst {
TNamedText sfieldnotfound{"dbconst.sfieldnotfound", "Field not found : \"%s\""};
TNamedText sinactivedataset{"dbconst.sinactivedataset",
                            "Operation cannot be performed on an inactive dataset"};
TNamedText snotediting{"dbconst.snotediting",
                       "Operation not allowed, dataset \"%s\" is not in an edit state."};

TNamedText* const textos[] = {&sfieldnotfound, &sinactivedataset, &snotediting};
}  // namespace dbconst

// A namespace-scope const is local to its file by default; without extern, named_text.cpp could
// not link to this table.
extern const TNamedTextTable kTabelaDbconst{"dbconst", dbconst::textos};
