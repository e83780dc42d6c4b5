// libFuzzer target: the line model's three forms agree on any bytes.
// DividirLinhas + JuntarLinhas, NormalizarQuebras, the streaming normaliser
// fed in pieces, and a plain reading of the rule (CR LF, a lone CR or a lone
// LF ends a line; a last line without a break gets one) give the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/texto/bytes.h"
#include "engine/texto/linhas.h"
#include "engine/texto/normalizador.h"
#include "support/texto_inteiro.h"

namespace {

std::string Regra(std::string_view t) {
  std::string r;
  bool aberta = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' || t[i] == '\n') {
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
      r += "\r\n";
      aberta = false;
    } else {
      r += t[i];
      aberta = true;
    }
  }
  if (aberta) r += "\r\n";
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view texto(reinterpret_cast<const char*>(data), size);
  TLinhas linhas = DividirLinhas(texto);
  for (const std::string& linha : linhas)
    if (linha.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  std::string juntas = JuntarLinhas(linhas);
  if (juntas != Regra(texto)) __builtin_trap();
  if (NormalizarQuebras(texto) != juntas) __builtin_trap();
  // Once normalised the text is a fixed point of the model.
  if (DividirLinhas(juntas) != linhas) __builtin_trap();

  // The streaming form, in pieces whose sizes the data's own bytes choose,
  // so a CR LF falls across a cut as often as not.
  TNormalizador normalizador;
  TBytes saida;
  for (std::size_t pos = 0, i = 0; pos < size; ++i) {
    std::size_t n = std::min<std::size_t>(1 + data[i % size] % 5, size - pos);
    normalizador.Processar(texto.substr(pos, n), saida);
    pos += n;
  }
  normalizador.Terminar(saida);
  if (saida.Vista() != juntas) __builtin_trap();
  // Reused for a second text, whole this time.
  saida.Limpar();
  normalizador.Processar(texto, saida);
  normalizador.Terminar(saida);
  if (saida.Vista() != juntas) __builtin_trap();
  return 0;
}
