// The program's own upper-casing of byte texts, used only to find matches
// when letter case is ignored. ASCII a-z become A-Z; two-byte UTF-8 letters
// take their capital from a fixed table; everything else is copied as it is.
//
// Most folded bytes sit at the same offset as the original byte they came
// from. The exceptions are sharp s (two bytes folded to "SS", which have no
// byte-for-byte link to the original) and the few letters whose capital has a
// different byte length. Folding reports those units as `TDesvio`s so that a
// match found in the folded copy can be mapped back to the original bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/texto/bytes.h"

// One original unit whose folded bytes do not line up one to one with it.
struct TDesvio {
  std::size_t dobrado = 0;   // where its folded bytes start in the folded text
  std::size_t original = 0;  // where the unit starts in the original text
  std::uint8_t compDobrado = 0;
  std::uint8_t compOriginal = 0;
};

// Upper-cases a whole text.
std::string ConverterMaiusculas(std::string_view texto);

// Appends the upper-cased form of `origem` to `saida` and returns how many
// bytes of `origem` it read. Units reported in `desvios` (when given) carry
// `dobrado` counted from the start of `saida` and `original` counted from
// `baseOriginal` (the offset of `origem` in the caller's text).
//
// Without `fim` the text goes on after `origem`: a final byte that could begin
// a two-byte letter is left unread, for the next call to take with its
// continuation byte. With `fim` every byte is read.
std::size_t DobrarMaiusculas(std::string_view origem, bool fim, std::string& saida,
                             std::vector<TDesvio>* desvios = nullptr, std::size_t baseOriginal = 0);
std::size_t DobrarMaiusculas(std::string_view origem, bool fim, TBytes& saida,
                             std::vector<TDesvio>* desvios = nullptr, std::size_t baseOriginal = 0);

// Maps an offset of a folded text back to the original, given the `desvios`
// of that folded text (in order) and the original offset of its first byte.
// Returns npos for an offset strictly inside the folded bytes of a desvio: no
// original offset corresponds to it.
std::size_t PosicaoOriginal(const std::vector<TDesvio>& desvios, std::size_t inicioOriginal,
                            std::size_t dobrado);

// Where a window of folded text may drop its first bytes: at folded offset
// `pedido`, or at the start of a unit whose folded bytes straddle it, so that
// every offset kept still maps back to the original. Drops the `desvios`
// before the cut and counts the rest from it, in both texts; their
// `original` offsets are relative to the window's original start.
struct TCorte {
  std::size_t dobrado = 0;   // folded bytes before the cut
  std::size_t original = 0;  // the original bytes they came from
};
TCorte CortarDobrado(std::vector<TDesvio>& desvios, std::size_t pedido);
