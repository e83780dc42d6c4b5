// Exact byte search for one search text, prepared once and reused for any
// number of searches: the tables depend only on the search text.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TLocalizador {
 public:
  // `alvo` is matched byte for byte; an empty one is never found.
  explicit TLocalizador(std::string_view alvo);

  // Leftmost offset at or after `desde` where the search text occurs whole
  // inside `texto`, or npos.
  std::size_t Procurar(std::string_view texto, std::size_t desde) const;

  std::size_t Tamanho() const { return alvo_.size(); }
  const std::string& Alvo() const { return alvo_; }

 private:
  std::size_t ProcurarLinear(std::string_view texto, std::size_t desde) const;

  std::string alvo_;
  std::array<std::size_t, 256> salto_{};  // Horspool shift by the window's last byte
  std::vector<std::size_t> borda_;        // longest proper border of each prefix
};
