#include "cli/previa_saida.h"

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

void Lado(std::string& saida, char sinal, const TLinhaPrevia& linha, const std::string& texto,
          std::size_t fim, bool cor, std::string_view destaque) {
  const std::size_t inicio = linha.inicio;
  saida += sinal;
  saida += std::to_string(linha.numero);
  saida += ": ";
  if (linha.corteInicio) Reticencias(saida, cor);
  Juntar(saida, std::string_view(texto).substr(0, inicio));
  if (cor && fim > inicio) saida += destaque;
  Juntar(saida, std::string_view(texto).substr(inicio, fim - inicio));
  if (cor && fim > inicio) saida += kNormal;
  Juntar(saida, std::string_view(texto).substr(fim));
  if (linha.corteFim) Reticencias(saida, cor);
  saida += '\n';
}

}  // namespace

std::string CabecalhoPrevia(const std::string& caminho, bool cor) {
  std::string saida;
  if (cor) saida += kNegrito;
  Juntar(saida, caminho);
  if (cor) saida += kNormal;
  return saida + "\n";
}

std::string FormatarPrevia(const TLinhaPrevia& linha, bool cor) {
  std::string saida;
  if (linha.temAntes) Lado(saida, '-', linha, linha.antes, linha.fimAntes, cor, kRemovido);
  if (linha.temDepois) Lado(saida, '+', linha, linha.depois, linha.fimDepois, cor, kAcrescido);
  if (linha.cortada) saida += Formatar(zreplacecli::spreviacortada, {std::to_string(linha.tamanho)}) + "\n";
  return saida;
}

bool UsarCor(bool terminal) {
  const char* semCor = std::getenv("NO_COLOR");
  return terminal && (semCor == nullptr || semCor[0] == '\0');
}

}  // namespace cli
