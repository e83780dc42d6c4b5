// Every text the regular expressions show, in one place. The whole message
// is the format (with %s the reason, %d the 1-based position in characters
// of the pattern or the replacement) filled with one of the reasons below.
#pragma once

namespace mensagens_regex {

inline constexpr const char* kPadraoInvalido = "Expressão regular inválida: %s (posição %d)";
inline constexpr const char* kSubstituicaoInvalida = "Substituição inválida: %s (posição %d)";

// Reasons a pattern is refused.
inline constexpr const char* kParenteseSemPar = "parêntese sem par";
inline constexpr const char* kClasseSemFim = "classe de caracteres sem fim";
inline constexpr const char* kIntervaloInvertido = "intervalo invertido";
inline constexpr const char* kIntervaloInvalido = "intervalo inválido";
inline constexpr const char* kNadaARepetir = "nada a repetir";
inline constexpr const char* kRepeticaoRepetida = "repetição repetida";
inline constexpr const char* kRepeticaoGrande = "repetição acima de 1000";
inline constexpr const char* kExpressaoGrande = "expressão grande demais";
inline constexpr const char* kLookaround = "look-around não é suportado";
inline constexpr const char* kReferencia = "referência a grupo não é suportada";
inline constexpr const char* kGrupoDesconhecido = "construção de grupo desconhecida";
inline constexpr const char* kNomeInvalido = "nome de grupo inválido";
inline constexpr const char* kNomeRepetido = "nome de grupo repetido";
inline constexpr const char* kEscapeIncompleto = "escape incompleto";
inline constexpr const char* kEscapeDesconhecido = "escape desconhecido";
inline constexpr const char* kCodigoInvalido = "código de caractere inválido";
inline constexpr const char* kUtf8Invalido = "texto que não é UTF-8";

// Reasons a replacement is refused.
inline constexpr const char* kGrupoInexistente = "grupo inexistente";
inline constexpr const char* kCifraoSozinho = "$ sem grupo (use $$ para um cifrão)";
inline constexpr const char* kChaveSemFim = "chave sem fim";

}  // namespace mensagens_regex
