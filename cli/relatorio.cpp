/*
 * Rebuilds an error message as valid UTF-8 ending in a full stop. The sign of Sequencia's result
 * tells the loop whether to copy the bytes or replace them with one U+FFFD; it is never 0, so the
 * loop always advances.
 */
#include "cli/relatorio.h"

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or the length of its
// maximal ill-formed prefix as a negative number.
int Sequencia(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  int tamanho;
  // Four lead bytes narrow the second byte's range, which rules out overlong forms, surrogates and
  // values above U+10FFFF.
  unsigned char min2 = 0x80, max2 = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    tamanho = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    tamanho = 3;
    if (c == 0xE0) min2 = 0xA0;
    if (c == 0xED) max2 = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    tamanho = 4;
    if (c == 0xF0) min2 = 0x90;
    if (c == 0xF4) max2 = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < tamanho; ++k) {
    std::size_t pos = i + static_cast<std::size_t>(k);
    unsigned char lo = k == 1 ? min2 : 0x80, hi = k == 1 ? max2 : 0xBF;
    // A text ending in E2 80 gives -2, one U+FFFD for both bytes.
    if (pos >= s.size() || b(pos) < lo || b(pos) > hi) return -k;
  }
  return tamanho;
}

}  // namespace

std::string MensagemDoRelatorio(std::string_view mensagem) {
  std::string texto;
  texto.reserve(mensagem.size() + 1);
  for (std::size_t i = 0; i < mensagem.size();) {
    int n = Sequencia(mensagem, i);
    if (n > 0) {
      texto.append(mensagem.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      texto += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-n);
    }
  }
  if (!texto.empty() && texto.back() != '.') texto += '.';
  return texto;
}
