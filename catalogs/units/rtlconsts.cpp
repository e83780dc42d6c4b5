#include "catalogs/texts.h"

namespace rtlconsts {
TNamedText sfopenerror{"rtlconsts.sfopenerror", "Unable to open file \"%s\"", "Unable to open file \"%s\""};
TNamedText sfcreateerror{"rtlconsts.sfcreateerror", "Unable to create file \"%s\"", "Unable to create file \"%s\""};
TNamedText sreaderror{"rtlconsts.sreaderror", "Stream read error", "Stream read error"};
TNamedText swriteerror{"rtlconsts.swriteerror", "Stream write error", "Stream write error"};

TNamedText* const textos[] = {&sfopenerror, &sfcreateerror, &sreaderror, &swriteerror};
}  // namespace rtlconsts

extern const TNamedTextTable kTabelaRtlconsts{"rtlconsts", rtlconsts::textos};
