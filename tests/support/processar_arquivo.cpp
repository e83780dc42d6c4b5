/*
 * Runs one file through a rewrite session of its own: rewrite, commit, close, then the report to
 * the observer. The outcome is reported only after the commit has raised no error, so the observer
 * is not told of a rewrite whose conclusion failed. The observer may be null, and then the work is
 * the same without the reports.
 */
#include "support/processar_arquivo.h"

#include "catalogs/texts.h"
#include "engine/execucao/reescrever.h"

void ProcessarArquivo(const TParametrosProcessamento& parametros, const std::string& nome,
                      const TExibirStatus& ExibirStatus, TObservadorExecucao* observador) {
  const std::string caminho = IncluirBarra(parametros.Dir) + nome;
  TOpcoesSubstituicao opcoes;
  opcoes.SubstituirTodas = true;
  opcoes.IgnorarCaixa = !parametros.CaseSensitive;
  if (observador) observador->Iniciado(caminho, 0, 1);
  ExibirStatus(Formatar(umain::sprocessando, {caminho}));
  TSessaoReescrita sessao({parametros.Codificacao, observador && observador->QuerCodificacao()});
  TResultadoReescrita resultado;
  try {
    resultado =
        sessao.Reescrever(caminho, parametros.Localizar, parametros.Substituir, opcoes, parametros.Backup);
  } catch (...) {
    ExibirStatus("");
    // The session is committed even when the rewrite threw. An error from the commit takes the
    // place of the one in flight; without one, the original exception goes on unchanged.
    TSessaoReescrita::TCommit feito = sessao.Commit();
    if (feito.erro) throw *feito.erro;
    throw;
  }
  ExibirStatus("");
  TSessaoReescrita::TCommit feito = sessao.Commit();
  if (feito.erro) throw *feito.erro;
  sessao.Close(parametros.Dir);
  if (!observador) return;
  switch (resultado) {
    case TResultadoReescrita::Reescrito: observador->Reescrito(caminho, sessao.Codificacao()); break;
    case TResultadoReescrita::Binario: observador->Binario(caminho); break;
    case TResultadoReescrita::NaoArquivoComum:
      observador->Ignorado(caminho, TMotivoIgnorado::NaoArquivoComum);
      break;
    case TResultadoReescrita::JaReescrito: observador->Ignorado(caminho, TMotivoIgnorado::JaReescrito); break;
    case TResultadoReescrita::LinkNaoConfiavel:
      observador->Ignorado(caminho, TMotivoIgnorado::LinkNaoConfiavel);
      break;
    // These two outcomes are listed so that the switch covers them, but the observer hears nothing
    // of them.
    case TResultadoReescrita::SemEspaco:
    case TResultadoReescrita::Adiado: break;
  }
}
