/*
 * Splits text into owned copies of its lines and joins them again, so that mixed line breaks come
 * out uniform.
 */
#include "engine/texto/linhas.h"

#include <cstring>

TLinhas DividirLinhas(std::string_view texto) {
  TLinhas linhas;
  std::size_t pos = 0;
  while (pos < texto.size()) {
    std::size_t fim = texto.find_first_of("\r\n", pos);
    if (fim == std::string_view::npos) fim = texto.size();
    linhas.emplace_back(texto.substr(pos, fim - pos));
    pos = fim;
    // Testing CR before LF makes CR LF one break; LF CR is two, so "a\n\rb" gives "a", "" and "b".
    if (pos < texto.size() && texto[pos] == '\r') ++pos;
    if (pos < texto.size() && texto[pos] == '\n') ++pos;
  }
  return linhas;
}

std::string JuntarLinhas(const TLinhas& linhas) {
  std::size_t tamanho = 0;
  for (const std::string& linha : linhas) tamanho += linha.size() + 2;
  std::string texto;
  texto.reserve(tamanho);
  for (const std::string& linha : linhas) {
    texto += linha;
    texto += "\r\n";
  }
  return texto;
}
