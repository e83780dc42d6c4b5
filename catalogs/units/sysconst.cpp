/*
 * Holds the system and runtime error texts with their table. The first four are also declared in
 * texts.h for use by name; the rest are reached through textos.
 */
#include "catalogs/texts.h"

namespace sysconst {
// The CR LF is part of the text and puts the system's message on its own line: {"5", "Access
// denied"} gives "System error, (OS Code 5):", a line break and "Access denied".
TNamedText soserror{"sysconst.soserror", "System error, (OS Code %d):\r\n%s"};
TNamedText sunkoserror{"sysconst.sunkoserror", "An operating system call failed."};
TNamedText soutofmemory{"sysconst.soutofmemory", "Out of memory"};
TNamedText saborterror{"sysconst.saborterror", "Operation aborted"};

// Runtime errors the program never raises itself; the catalog translates them.
TNamedText saccessdenied{"sysconst.saccessdenied", "Access denied"};
// The general division message; szerodivide below is the floating point one, so the two need
// distinct translations.
TNamedText sdivbyzero{"sysconst.sdivbyzero", "Division by zero"};
TNamedText sfilenotfound{"sysconst.sfilenotfound", "File not found"};
TNamedText sintoverflow{"sysconst.sintoverflow", "Arithmetic overflow"};
// The opening quote belongs to the text, and the argument is the string that was rejected.
TNamedText sinvalidinteger{"sysconst.sinvalidinteger", "\"%s\" is an invalid integer"};
TNamedText sinvalidpointer{"sysconst.sinvalidpointer", "Invalid pointer operation"};
TNamedText srangeerror{"sysconst.srangeerror", "Range check error"};
TNamedText szerodivide{"sysconst.szerodivide", "Floating point division by zero"};

TNamedText* const textos[] = {&soserror,        &sunkoserror,     &soutofmemory,  &saborterror,
                              &saccessdenied,   &sdivbyzero,      &sfilenotfound, &sintoverflow,
                              &sinvalidinteger, &sinvalidpointer, &srangeerror,   &szerodivide};
}  // namespace sysconst

extern const TNamedTextTable kTabelaSysconst{"sysconst", sysconst::textos};
