#include "catalogs/texts.h"

namespace lclstrconsts {
TNamedText rsmtwarning{"lclstrconsts.rsmtwarning", "Warning", "Warning"};
TNamedText rsmterror{"lclstrconsts.rsmterror", "Error", "Error"};
TNamedText rsmtinformation{"lclstrconsts.rsmtinformation", "Information", "Information"};
TNamedText rsmtconfirmation{"lclstrconsts.rsmtconfirmation", "Confirmation", "Confirmation"};
TNamedText rsmtauthentication{"lclstrconsts.rsmtauthentication", "Authentication", "Authentication"};
TNamedText rsmbyes{"lclstrconsts.rsmbyes", "&Yes", "&Yes"};
TNamedText rsmbno{"lclstrconsts.rsmbno", "&No", "&No"};
TNamedText rsmbok{"lclstrconsts.rsmbok", "&OK", "&OK"};
TNamedText rsmbcancel{"lclstrconsts.rsmbcancel", "Cancel", "Cancel"};
TNamedText rsmbabort{"lclstrconsts.rsmbabort", "Abort", "Abort"};
TNamedText rsmbretry{"lclstrconsts.rsmbretry", "&Retry", "&Retry"};
TNamedText rsmbignore{"lclstrconsts.rsmbignore", "&Ignore", "&Ignore"};
TNamedText rsmball{"lclstrconsts.rsmball", "&All", "&All"};
TNamedText rsmbnotoall{"lclstrconsts.rsmbnotoall", "No to all", "No to all"};
TNamedText rsmbyestoall{"lclstrconsts.rsmbyestoall", "Yes to &All", "Yes to &All"};
TNamedText rsmbhelp{"lclstrconsts.rsmbhelp", "&Help", "&Help"};
TNamedText rsmbclose{"lclstrconsts.rsmbclose", "&Close", "&Close"};
TNamedText rspressoktoignoreandriskdatacorruptionpressaborttok{
    "lclstrconsts.rspressoktoignoreandriskdatacorruptionpressaborttok",
    "%s%sPress OK to ignore and risk data corruption.%sPress Abort to kill the program.",
    "%s%sPress OK to ignore and risk data corruption.%sPress Abort to kill the program."};

// Toolkit texts the program does not show; the catalog translates them too.
TNamedText rsmtcustom{"lclstrconsts.rsmtcustom", "Custom", "Custom"};
TNamedText rsfdopenfile{"lclstrconsts.rsfdopenfile", "Open existing file", "Open existing file"};
TNamedText rsfdfilenotexist{"lclstrconsts.rsfdfilenotexist", "The file \"%s\" does not exist",
                            "The file \"%s\" does not exist"};

TNamedText* const textos[] = {&rsmtwarning,
                              &rsmterror,
                              &rsmtinformation,
                              &rsmtconfirmation,
                              &rsmtauthentication,
                              &rsmbyes,
                              &rsmbno,
                              &rsmbok,
                              &rsmbcancel,
                              &rsmbabort,
                              &rsmbretry,
                              &rsmbignore,
                              &rsmball,
                              &rsmbnotoall,
                              &rsmbyestoall,
                              &rsmbhelp,
                              &rsmbclose,
                              &rspressoktoignoreandriskdatacorruptionpressaborttok,
                              &rsmtcustom,
                              &rsfdopenfile,
                              &rsfdfilenotexist};
}  // namespace lclstrconsts

extern const TNamedTextTable kTabelaLclstrconsts{"lclstrconsts", lclstrconsts::textos};
