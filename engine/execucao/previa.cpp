/*
 * Runs one file through the session's counting pass and forwards each reported stretch to the
 * preview's output, through an adapter that lives only for that call.
 */
#include "engine/execucao/previa.h"

#include <tuple>

namespace {

// The file's name goes out once, ahead of its first report.
class TCabecalho final : public TRelatoTrocas {
 public:
  TCabecalho(TSaidaPrevia& saida, const std::string& caminho) : saida_(saida), caminho_(caminho) {}
  void Trecho(const TTrecho& trecho) override {
    // Sent on the first report, so a file that yields no report never has its name shown.
    if (!anunciado_) saida_.Arquivo(caminho_);
    anunciado_ = true;
    saida_.Trecho(trecho);
  }

 private:
  TSaidaPrevia& saida_;
  const std::string& caminho_;
  bool anunciado_ = false;
};

}  // namespace

TPrevia PreverArquivo(TSessaoReescrita& sessao, const std::string& caminho, std::string_view localizar,
                      std::string_view substituir, TOpcoesSubstituicao opcoes, TSaidaPrevia& saida) {
  TCabecalho cabecalho(saida, caminho);
  TPrevia previa;
  std::tie(previa.resultado, previa.ocorrencias) =
      sessao.Contar(caminho, localizar, substituir, opcoes, &cabecalho);
  // For any other result the encoding stays as TPrevia initialised it.
  if (previa.resultado == TResultadoReescrita::Reescrito) previa.codificacao = sessao.Codificacao();
  return previa;
}
