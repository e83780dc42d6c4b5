// Exact byte search tuned for the streaming rewrite: sixteen positions at a
// time are tested for the search text's first and last bytes together, so
// that only the rare positions where both agree are compared in full. On
// input where that filter fails (long runs of one byte) the search hands over
// to TLocalizador, which stays linear.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/texto/localizador.h"

class TBuscaRapida {
 public:
  explicit TBuscaRapida(std::string_view alvo) : reserva_(alvo) {}

  // Leftmost offset at or after `desde` where the search text occurs whole
  // inside `texto`, or npos. An empty search text is never found.
  std::size_t Procurar(std::string_view texto, std::size_t desde) const;

  std::size_t Tamanho() const { return reserva_.Tamanho(); }
  const std::string& Alvo() const { return reserva_.Alvo(); }

 private:
  TLocalizador reserva_;
};
