#include "catalogs/texts.h"
#include "engine/arquivos.h"
#include "engine/binario.h"
#include "engine/linhas.h"
#include "engine/processar.h"
#include "engine/processar_etapas.h"
#include "engine/reescrever.h"
#include "engine/substituir_texto.h"

namespace {

TOpcoesSubstituicao OpcoesDe(const TParametrosProcessamento& parametros) {
  TOpcoesSubstituicao opcoes;
  opcoes.SubstituirTodas = true;
  opcoes.IgnorarCaixa = !parametros.CaseSensitive;
  return opcoes;
}

// A backup that cannot be made ends the run before the file is touched: the
// user asked for a copy and would otherwise lose the old content unawares.
void FazerBackup(const std::string& caminho) {
  std::string backup = caminho + ".bak";
  switch (CopiarArquivoDetalhado(caminho, backup)) {
    case ResultadoCopia::Completa:
      return;
    case ResultadoCopia::ErroAbrir:
      ErroAbrirArquivo(caminho);
    case ResultadoCopia::ErroCriar:
      ErroCriarArquivo(backup);
    case ResultadoCopia::ErroLer:
      ErroLeitura();
    case ResultadoCopia::ErroGravar:
      ErroGravacao();
  }
}

TResultadoArquivo Reescrever(const TParametrosProcessamento& parametros, const std::string& caminho) {
  if (ArquivoBinario(caminho)) return TResultadoArquivo::Binario;
  if (parametros.Backup) FazerBackup(caminho);
  ReescreverArquivo(caminho, parametros.Localizar, parametros.Substituir, OpcoesDe(parametros));
  return TResultadoArquivo::Reescrito;
}

}  // namespace

std::string CaminhoArquivo(const TParametrosProcessamento& parametros, const std::string& nome) {
  return IncluirBarra(parametros.Dir) + nome;
}

TResultadoArquivo ProcessarArquivoComResultado(const TParametrosProcessamento& parametros,
                                               const std::string& nome, const TExibirStatus& ExibirStatus) {
  std::string caminho = CaminhoArquivo(parametros, nome);
  ExibirStatus(Formatar(umain::sprocessando, {caminho}));
  TResultadoArquivo resultado;
  try {
    resultado = Reescrever(parametros, caminho);
  } catch (...) {
    ExibirStatus("");
    throw;
  }
  ExibirStatus("");
  return resultado;
}

void ProcessarArquivo(const TParametrosProcessamento& parametros, const std::string& nome,
                      const TExibirStatus& ExibirStatus) {
  ProcessarArquivoComResultado(parametros, nome, ExibirStatus);
}

std::optional<std::size_t> ContarOcorrencias(const TParametrosProcessamento& parametros,
                                             const std::string& nome) {
  std::string caminho = CaminhoArquivo(parametros, nome);
  if (ArquivoBinario(caminho)) return std::nullopt;
  std::string texto = NormalizarQuebras(LerArquivo(caminho));
  // Matches are found in the text, never in what replaces them, so each
  // occurrence adds exactly one byte more with a one-byte replacement than
  // with none.
  TOpcoesSubstituicao opcoes = OpcoesDe(parametros);
  return SubstituirTexto(texto, parametros.Localizar, "x", opcoes).size() -
         SubstituirTexto(texto, parametros.Localizar, "", opcoes).size();
}
