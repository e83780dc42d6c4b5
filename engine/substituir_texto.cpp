/*
 * Copies the text from left to right, swapping exact occurrences and resuming after each one, so
 * inserted text is not searched again.
 */
#include "engine/substituir_texto.h"

// Placeholder until the case-folding replacement lands: case-sensitive only.
std::string SubstituirTexto(std::string_view texto, std::string_view localizar, std::string_view substituir,
                            TOpcoesSubstituicao opcoes) {
  // An empty search string would be found at every position without advancing.
  if (localizar.empty()) return std::string(texto);
  std::string resultado;
  std::size_t pos = 0;
  for (;;) {
    std::size_t achado = texto.find(localizar, pos);
    if (achado == std::string_view::npos) break;
    resultado.append(texto.substr(pos, achado - pos));
    resultado.append(substituir);
    pos = achado + localizar.size();
    if (!opcoes.SubstituirTodas) break;
  }
  resultado.append(texto.substr(pos));
  return resultado;
}
