// Every text the regular expressions show, by the names the compiler uses.
// They are the command-line tool's named texts (catalogs/units/
// zreplacecli.cpp), the one program that takes regular expressions. The
// whole message is the format (with %s the reason, %d the 1-based position
// in characters of the pattern or the replacement) filled with one of the
// reasons.
#pragma once

#include "catalogs/texts.h"

namespace mensagens_regex {

inline const TNamedText& kPadraoInvalido = zreplacecli::sregexinvalida;
inline const TNamedText& kSubstituicaoInvalida = zreplacecli::ssubstituicaoinvalida;
inline const TNamedText& kParenteseSemPar = zreplacecli::sregexparentese;
inline const TNamedText& kClasseSemFim = zreplacecli::sregexclassesemfim;
inline const TNamedText& kIntervaloInvertido = zreplacecli::sregexintervaloinvertido;
inline const TNamedText& kIntervaloInvalido = zreplacecli::sregexintervaloinvalido;
inline const TNamedText& kNadaARepetir = zreplacecli::sregexnadaarepetir;
inline const TNamedText& kRepeticaoRepetida = zreplacecli::sregexrepeticaorepetida;
inline const TNamedText& kRepeticaoGrande = zreplacecli::sregexrepeticaogrande;
inline const TNamedText& kExpressaoGrande = zreplacecli::sregexgrande;
inline const TNamedText& kLookaround = zreplacecli::sregexlookaround;
inline const TNamedText& kReferencia = zreplacecli::sregexreferencia;
inline const TNamedText& kGrupoDesconhecido = zreplacecli::sregexgrupodesconhecido;
inline const TNamedText& kNomeInvalido = zreplacecli::sregexnomeinvalido;
inline const TNamedText& kNomeRepetido = zreplacecli::sregexnomerepetido;
inline const TNamedText& kEscapeIncompleto = zreplacecli::sregexescapeincompleto;
inline const TNamedText& kEscapeDesconhecido = zreplacecli::sregexescapedesconhecido;
inline const TNamedText& kCodigoInvalido = zreplacecli::sregexcodigoinvalido;
inline const TNamedText& kUtf8Invalido = zreplacecli::sregexutf8;
inline const TNamedText& kGrupoInexistente = zreplacecli::ssubstgrupoinexistente;
inline const TNamedText& kCifraoSozinho = zreplacecli::ssubstcifrao;
inline const TNamedText& kChaveSemFim = zreplacecli::ssubstchavesemfim;

}  // namespace mensagens_regex
