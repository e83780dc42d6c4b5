#include "cli/previa_saida.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogs/texts.h"

namespace cli {

namespace {

constexpr std::string_view kNegrito = "\x1b[1m";
constexpr std::string_view kRemovido = "\x1b[1;31m";
constexpr std::string_view kAcrescido = "\x1b[1;32m";
constexpr std::string_view kNormal = "\x1b[0m";
constexpr std::string_view kApagado = "\x1b[2m";
// Where a piece of a long line leaves text out.
constexpr std::string_view kReticencias = "\xE2\x80\xA6";

// A control character of the file would move the cursor or change the
// colours of the terminal showing it; it shows as U+FFFD instead.
void Juntar(std::string& saida, std::string_view texto) {
  for (char c : texto) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F)
      saida += "\xEF\xBF\xBD";
    else
      saida += c;
  }
}

void Reticencias(std::string& saida, bool cor) {
  if (cor) saida += kApagado;
  saida += kReticencias;
  if (cor) saida += kNormal;
}

void Lado(std::string& saida, char sinal, const TLinhaRelato& linha, bool cor, std::string_view destaque) {
  const std::string_view texto = linha.texto;
  saida += sinal;
  saida += std::to_string(linha.numero);
  saida += ": ";
  if (linha.corteInicio) Reticencias(saida, cor);
  std::size_t pos = 0;
  for (auto [inicio, fim] : linha.trocas) {
    Juntar(saida, texto.substr(pos, inicio - pos));
    if (cor && fim > inicio) saida += destaque;
    Juntar(saida, texto.substr(inicio, fim - inicio));
    if (cor && fim > inicio) saida += kNormal;
    pos = fim;
  }
  Juntar(saida, texto.substr(pos));
  if (linha.corteFim) Reticencias(saida, cor);
  saida += '\n';
}

void Cortada(std::string& saida, std::uint64_t tamanho) {
  if (tamanho > 0) saida += Formatar(zreplacecli::spreviacortada, {std::to_string(tamanho)}) + "\n";
}

}  // namespace

std::string CabecalhoPrevia(const std::string& caminho, bool cor) {
  std::string saida;
  if (cor) saida += kNegrito;
  Juntar(saida, caminho);
  if (cor) saida += kNormal;
  return saida + "\n";
}

std::string FormatarPrevia(const TTrecho& trecho, bool cor) {
  std::string saida;
  if (trecho.antes.size() == 1 && trecho.depois.size() == 1) {
    // A line and the line it becomes: the pair, then how long the line is
    // when it shows only in part.
    Lado(saida, '-', trecho.antes[0], cor, kRemovido);
    Lado(saida, '+', trecho.depois[0], cor, kAcrescido);
    Cortada(saida, std::max(trecho.antes[0].tamanho, trecho.depois[0].tamanho));
    return saida;
  }
  for (const TLinhaRelato& linha : trecho.antes) {
    Lado(saida, '-', linha, cor, kRemovido);
    Cortada(saida, linha.tamanho);
  }
  for (const TLinhaRelato& linha : trecho.depois) {
    Lado(saida, '+', linha, cor, kAcrescido);
    Cortada(saida, linha.tamanho);
  }
  return saida;
}

bool UsarCor(bool terminal) {
  const char* semCor = std::getenv("NO_COLOR");
  return terminal && (semCor == nullptr || semCor[0] == '\0');
}

}  // namespace cli
