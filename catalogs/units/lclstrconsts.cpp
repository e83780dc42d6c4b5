/*
 * Defines the dialog titles, button captions and a few longer toolkit messages, and lists them in
 * one table. Code reads the texts declared in texts.h by name, while a walk over the tables
 * reaches all of them through textos; both ways lead to the same objects.
 */
#include "catalogs/texts.h"

namespace lclstrconsts {
TNamedText rsmtwarning{"lclstrconsts.rsmtwarning", "Warning"};
TNamedText rsmterror{"lclstrconsts.rsmterror", "Error"};
TNamedText rsmtinformation{"lclstrconsts.rsmtinformation", "Information"};
TNamedText rsmtconfirmation{"lclstrconsts.rsmtconfirmation", "Confirmation"};
TNamedText rsmtauthentication{"lclstrconsts.rsmtauthentication", "Authentication"};
// The & marks Y as the access key. A translation may put it before another letter, and a literal
// ampersand would have to be doubled.
TNamedText rsmbyes{"lclstrconsts.rsmbyes", "&Yes"};
TNamedText rsmbno{"lclstrconsts.rsmbno", "&No"};
TNamedText rsmbok{"lclstrconsts.rsmbok", "&OK"};
TNamedText rsmbcancel{"lclstrconsts.rsmbcancel", "Cancel"};
TNamedText rsmbabort{"lclstrconsts.rsmbabort", "Abort"};
TNamedText rsmbretry{"lclstrconsts.rsmbretry", "&Retry"};
TNamedText rsmbignore{"lclstrconsts.rsmbignore", "&Ignore"};
TNamedText rsmball{"lclstrconsts.rsmball", "&All"};
TNamedText rsmbnotoall{"lclstrconsts.rsmbnotoall", "No to all"};
// Shares the access key A with rsmball.
TNamedText rsmbyestoall{"lclstrconsts.rsmbyestoall", "Yes to &All"};
TNamedText rsmbhelp{"lclstrconsts.rsmbhelp", "&Help"};
TNamedText rsmbclose{"lclstrconsts.rsmbclose", "&Close"};
// The three conversions are all %s, so the line breaks come from the caller: {"Disk full.", "\n",
// "\n"} puts the message and the two sentences on three lines. FormatArgumentsMatch reports a
// translation that keeps only two of them.
TNamedText rspressoktoignoreandriskdatacorruptionpressaborttok{
    "lclstrconsts.rspressoktoignoreandriskdatacorruptionpressaborttok",
    "%s%sPress OK to ignore and risk data corruption.%sPress Abort to kill the program."};

// Toolkit texts the program does not show; the catalog translates them too.
TNamedText rsmtcustom{"lclstrconsts.rsmtcustom", "Custom"};
TNamedText rsfdopenfile{"lclstrconsts.rsfdopenfile", "Open existing file"};
// Takes the file's name. Its %s makes CheckFormatArguments compare this entry even though no code
// here shows the text.
TNamedText rsfdfilenotexist{"lclstrconsts.rsfdfilenotexist", "The file \"%s\" does not exist"};

// The last three pointers are to texts that texts.h does not declare; this list is the way to
// reach them.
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
