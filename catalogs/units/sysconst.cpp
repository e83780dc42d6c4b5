#include "catalogs/texts.h"

namespace sysconst {
TNamedText soserror{"sysconst.soserror", "System error, (OS Code %d):\r\n%s", "System error, (OS Code %d):\r\n%s"};
TNamedText sunkoserror{"sysconst.sunkoserror", "An operating system call failed.", "An operating system call failed."};
TNamedText soutofmemory{"sysconst.soutofmemory", "Out of memory", "Out of memory"};
TNamedText saborterror{"sysconst.saborterror", "Operation aborted", "Operation aborted"};

TNamedText* const textos[] = {&soserror, &sunkoserror, &soutofmemory, &saborterror};
}  // namespace sysconst

extern const TNamedTextTable kTabelaSysconst{"sysconst", sysconst::textos};
