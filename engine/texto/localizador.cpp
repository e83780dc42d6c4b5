#include "engine/texto/localizador.h"

#include <cstring>

TLocalizador::TLocalizador(std::string_view alvo) : alvo_(alvo) {
  const std::size_t m = alvo_.size();
  salto_.fill(m);
  for (std::size_t j = 0; j + 1 < m; ++j) salto_[static_cast<unsigned char>(alvo_[j])] = m - 1 - j;
  borda_.assign(m, 0);
  for (std::size_t j = 1, k = 0; j < m; ++j) {
    while (k > 0 && alvo_[j] != alvo_[k]) k = borda_[k - 1];
    if (alvo_[j] == alvo_[k]) ++k;
    borda_[j] = k;
  }
}

// Horspool is fast on ordinary text but can compare the whole search text at
// almost every position on repetitive input ("aaa...a" in "aaa...ab"). It
// keeps count, and once comparing costs far more than the ground it has
// covered, the rest of the search runs as Knuth-Morris-Pratt, which reads each
// byte a bounded number of times. Each search stays linear in what it reads.
std::size_t TLocalizador::Procurar(std::string_view texto, std::size_t desde) const {
  const std::size_t m = alvo_.size();
  const std::size_t n = texto.size();
  if (m == 0 || desde > n || n - desde < m) return std::string_view::npos;
  const char* t = texto.data();
  if (m == 1) {
    const void* achado = std::memchr(t + desde, alvo_[0], n - desde);
    return achado ? static_cast<std::size_t>(static_cast<const char*>(achado) - t) : std::string_view::npos;
  }
  const char* a = alvo_.data();
  const char ultimo = a[m - 1];
  std::size_t pos = desde;
  std::size_t comparado = 0;
  const std::size_t fim = n - m;
  while (pos <= fim) {
    const char c = t[pos + m - 1];
    if (c == ultimo) {
      if (std::memcmp(t + pos, a, m - 1) == 0) return pos;
      comparado += m;
      if (comparado > 4 * (pos - desde) + 4 * m) return ProcurarLinear(texto, pos + 1);
    }
    pos += salto_[static_cast<unsigned char>(c)];
  }
  return std::string_view::npos;
}

std::size_t TLocalizador::ProcurarLinear(std::string_view texto, std::size_t desde) const {
  const std::size_t m = alvo_.size();
  std::size_t k = 0;
  for (std::size_t j = desde; j < texto.size(); ++j) {
    while (k > 0 && texto[j] != alvo_[k]) k = borda_[k - 1];
    if (texto[j] == alvo_[k]) ++k;
    if (k == m) return j + 1 - m;
  }
  return std::string_view::npos;
}
