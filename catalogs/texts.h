// The named texts that the program's code shows, by unit. The tables
// (catalogs/units/) also hold texts that only catalogs refer to.
#pragma once

#include "catalogs/named_text.h"

namespace umain {
// A text declared here needs a definition of the same name and namespace in its unit file, and a
// pointer in that file's textos, or the walk over NamedTextTables never meets it.
extern TNamedText sdirnaoexiste;
extern TNamedText sfiltroinval;
extern TNamedText stextolocalizarinval;
extern TNamedText sconfsubsituirvazio;
extern TNamedText sprocessando;
extern TNamedText saguardandopasta;
extern TNamedText stextonaocodificavel;
// Takes the file and then the encoding: {"a.txt", "UTF-16"} gives "O arquivo a.txt não é texto
// UTF-16 válido."
extern TNamedText scodificacaoinvalida;
extern TNamedText shomepage;
extern TNamedText ssobre;
extern TNamedText sarquivoalterado;
extern TNamedText sarquivoemuso;
}  // namespace umain

// The command-line tool's.
namespace zreplacecli {
// Texts with more than one conversion take their arguments in the order of the default text,
// unless a replacement uses indexes such as "%1:s".
extern TNamedText suso;
extern TNamedText sopcaodesconhecida;
// Follows a usage error: where the usage is told.
extern TNamedText sconsulteajuda;
extern TNamedText snumeroargumentos;
extern TNamedText ssimnao;
extern TNamedText sprogresso;
extern TNamedText sregravado;
extern TNamedText sbinario;
extern TNamedText socorrencias;
extern TNamedText sbinariosimulacao;
extern TNamedText stotalsimulacao;
extern TNamedText snaoarquivo;
extern TNamedText soutronome;
extern TNamedText slinkalheio;
extern TNamedText spastanaolistada;
extern TNamedText spastaocupada;
extern TNamedText saguardando;
extern TNamedText scausa;
// Takes two counts, while sresumoarvore below takes six; the two are not interchangeable.
extern TNamedText sresumo;
extern TNamedText serronoarquivo;
extern TNamedText scodificacao;
extern TNamedText scodificacaodesconhecida;
extern TNamedText sfaltavalor;
extern TNamedText sexcluirinvalido;
extern TNamedText strabalhadoresinvalido;
extern TNamedText sresumoarvore;
extern TNamedText stotalarvore;
extern TNamedText spreviacortada;
// The regular expressions' messages (whole message, then the reasons).
extern TNamedText sregexinvalida;
extern TNamedText ssubstituicaoinvalida;
// From here on the texts are reasons, meant as the first argument of sregexinvalida or
// ssubstituicaoinvalida and not as messages of their own.
extern TNamedText sregexparentese;
extern TNamedText sregexclassesemfim;
extern TNamedText sregexintervaloinvertido;
extern TNamedText sregexintervaloinvalido;
extern TNamedText sregexnadaarepetir;
extern TNamedText sregexrepeticaorepetida;
extern TNamedText sregexrepeticaogrande;
extern TNamedText sregexgrande;
extern TNamedText sregexlookaround;
extern TNamedText sregexreferencia;
extern TNamedText sregexgrupodesconhecido;
extern TNamedText sregexnomeinvalido;
extern TNamedText sregexnomerepetido;
extern TNamedText sregexescapeincompleto;
extern TNamedText sregexescapedesconhecido;
extern TNamedText sregexcodigoinvalido;
extern TNamedText sregexutf8;
// These last three speak of the replacement text's groups and $ signs.
extern TNamedText ssubstgrupoinexistente;
extern TNamedText ssubstcifrao;
extern TNamedText ssubstchavesemfim;
}  // namespace zreplacecli

namespace rtlconsts {
// This text and sfcreateerror take the file's name. The read and write errors after them have no
// conversion, so Formatar would drop an argument given to them.
extern TNamedText sfopenerror;
extern TNamedText sfcreateerror;
extern TNamedText sreaderror;
extern TNamedText swriteerror;
// Raised when an embedded resource cannot be opened.
extern TNamedText sresnotfound;
}  // namespace rtlconsts

namespace inifiles {
// Takes the directory's path, which the text puts in quotes.
extern TNamedText serrcouldnotcreatepath;
}  // namespace inifiles

namespace sysconst {
// Takes the system's error code and then its message; sunkoserror has neither and stands by
// itself.
extern TNamedText soserror;
extern TNamedText sunkoserror;
extern TNamedText soutofmemory;
extern TNamedText saborterror;
}  // namespace sysconst

namespace lclstrconsts {
// The five rsmt texts declared here are plain words without conversions.
extern TNamedText rsmtwarning;
extern TNamedText rsmterror;
extern TNamedText rsmtinformation;
extern TNamedText rsmtconfirmation;
extern TNamedText rsmtauthentication;
// In the rsmb captions an & comes before the letter that serves as access key, so one shown
// outside a control would show the & too.
extern TNamedText rsmbyes;
extern TNamedText rsmbno;
extern TNamedText rsmbok;
extern TNamedText rsmbcancel;
extern TNamedText rsmbabort;
extern TNamedText rsmbretry;
extern TNamedText rsmbignore;
extern TNamedText rsmball;
extern TNamedText rsmbnotoall;
extern TNamedText rsmbyestoall;
extern TNamedText rsmbhelp;
extern TNamedText rsmbclose;
// Takes three arguments, two before the first sentence and one between the sentences.
extern TNamedText rspressoktoignoreandriskdatacorruptionpressaborttok;
}  // namespace lclstrconsts
