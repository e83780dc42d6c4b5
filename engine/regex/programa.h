// The compiled form of a pattern, shared by the compiler and the machine.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/regex/regex.h"

enum class TOp : std::uint8_t {
  Caractere,   // one code point: c
  Classe,      // a class: classes[a]
  Qualquer,    // any character
  Divisao,     // go on at a, and (less preferred) at b
  Salto,       // go on at a
  Salvar,      // slot a takes the current offset
  MarcarLaco,  // slot a takes the current position: an iteration starts
  VoltarLaco,  // an iteration ends: at b when it took characters, else at c
  InicioLinha,
  FimLinha,
  Limite,     // \b
  NaoLimite,  // \B
  Casou,
};

struct TInstrucao {
  TOp op = TOp::Casou;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
};

// A set of code points: sorted, disjoint ranges, and a bitmap of ASCII.
struct TClasseRegex {
  std::vector<std::pair<char32_t, char32_t>> faixas;
  std::uint64_t ascii[2] = {0, 0};
  bool Contem(char32_t c) const;
  void Preparar();  // fills the bitmap from the ranges
};

struct TProgramaRegex {
  std::vector<TInstrucao> instrucoes;
  std::vector<TClasseRegex> classes;
  int grupos = 1;
  int slots = 2;  // two per group, then one per loop that may iterate empty
  std::vector<std::pair<std::string, int>> nomes;
  bool ignorarCaixa = false;
  // Only a line's start can begin a match.
  bool ancorado = false;
  // The characters a match can start with (after folding), when the empty
  // text cannot be a match: a position whose character is not among them
  // starts no thread. `filtro` false: every position starts one.
  bool filtro = false;
  std::uint64_t primeirosAscii[2] = {0, 0};
  bool primeirosAlemAscii = false;
};

// Unicode helpers of the patterns.
bool EhPalavraRegex(char32_t c);
bool EhDigitoRegex(char32_t c);
bool EhEspacoRegex(char32_t c);
// The program's own upper case of one code point (as the literal search's
// folding gives it), sharp s aside: it becomes two letters, "SS".
char32_t MaiusculaRegex(char32_t c);
inline constexpr char32_t kSharpS = 0xDF;

using TFaixasRegex = std::vector<std::pair<char32_t, char32_t>>;
TFaixasRegex FaixasPalavraRegex();
TFaixasRegex FaixasDigitoRegex();
TFaixasRegex FaixasEspacoRegex();
// Sorts and merges; the complement within all code points.
void NormalizarFaixas(TFaixasRegex& f);
TFaixasRegex ComplementoFaixas(const TFaixasRegex& f);
