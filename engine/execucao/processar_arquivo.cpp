/*
 * Handles a single file of the folder, named relative to it, for hosts that drive the steps
 * themselves. Rewriting and counting build the path and the options through the same two helpers,
 * so both look at the same file under the same matching options. Only the rewrite touches the
 * status line.
 */
#include "catalogs/texts.h"
#include "engine/execucao/processar.h"
#include "engine/execucao/processar_etapas.h"
#include "engine/execucao/reescrever.h"

namespace {

TOpcoesSubstituicao OpcoesDe(const TParametrosProcessamento& parametros) {
  TOpcoesSubstituicao opcoes;
  opcoes.SubstituirTodas = true;
  // The two flags have opposite senses: CaseSensitive false, the default, gives IgnorarCaixa true.
  opcoes.IgnorarCaixa = !parametros.CaseSensitive;
  return opcoes;
}

TResultadoArquivo Reescrever(const TParametrosProcessamento& parametros, const std::string& caminho) {
  TResultadoReescrita feito = ReescreverArquivo(caminho, parametros.Localizar, parametros.Substituir,
                                                OpcoesDe(parametros), parametros.Backup);
  return feito == TResultadoReescrita::Binario ? TResultadoArquivo::Binario : TResultadoArquivo::Reescrito;
}

}  // namespace

std::string CaminhoArquivo(const TParametrosProcessamento& parametros, const std::string& nome) {
  // With "/" as separator, both "a" and "a/" joined to "b.txt" give "a/b.txt".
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
    // The status goes back to idle before the error leaves, and the bare throw keeps the
    // exception's own type.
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
  return ContarNoArquivo(CaminhoArquivo(parametros, nome), parametros.Localizar, OpcoesDe(parametros));
}
