#include "engine/reescrever.h"

#include "engine/arquivos.h"
#include "engine/linhas.h"

void ReescreverArquivo(const std::string& caminho, std::string_view localizar, std::string_view substituir,
                       TOpcoesSubstituicao opcoes) {
  std::string texto = NormalizarQuebras(LerArquivo(caminho));
  std::string novo = SubstituirTexto(texto, localizar, substituir, opcoes);
  // Drop each copy as soon as the next exists: a large file is held at most
  // twice at a time.
  std::string().swap(texto);
  novo = NormalizarQuebras(novo);
  GravarArquivo(caminho, novo);
}
