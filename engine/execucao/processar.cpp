/*
 * Turns a replace over one folder into a single-pattern call of ExecutarArvore, with Processar
 * going through Executar under an observer that discards what it is told.
 */
#include "engine/execucao/processar.h"

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "engine/execucao/arvore.h"
#include "platform/files.h"

// An empty folder gives the separator alone; where that is "/", "a" becomes "a/" and "a/" stays as
// it is.
std::string IncluirBarra(const std::string& pasta) {
  std::string resultado = pasta;
  if (resultado.empty() || resultado.back() != plat::kSeparator) resultado += plat::kSeparator;
  return resultado;
}

void ConferirPasta(const std::string& pasta) {
  auto atributos = plat::GetAttributes(pasta);
  if (atributos && (*atributos & plat::kAttrDirectory) != 0) return;
  // A folder that exists but cannot be reached (no right to a folder above
  // it) gets the same words; where it came from says why.
  const plat::SystemError causa = atributos ? plat::SystemError{} : plat::LastSystemError();
  // Stays empty when the name exists but is no folder: no system call failed, so there is no cause
  // to tell.
  std::string origem;
  if (causa)
    origem = "stat " + pasta + ": " + plat::Describe(causa) + " (" + std::to_string(causa.code) + ")";
  throw TErro(Formatar(umain::sdirnaoexiste, {pasta}), TTipoErro::Geral, origem);
}

namespace {

// Reports not overridden here keep their defaults, so a folder that cannot be listed raises
// nothing from here.
class TObservadorNulo final : public TObservadorExecucao {
 public:
  void Iniciado(const std::string&, std::size_t, std::size_t) override {}
  void Reescrito(const std::string&, const std::string&) override {}
  void Binario(const std::string&) override {}
  void Ignorado(const std::string&, TMotivoIgnorado) override {}
  void Contado(const std::string&, std::size_t, const std::string&) override {}
};

}  // namespace

bool Executar(const TParametrosProcessamento& parametros, const TConfirmar& Confirmar,
              const TExibirStatus& ExibirStatus, TObservadorExecucao& observador, TModoExecucao modo) {
  TParametrosArvore arvore;
  arvore.parametros = parametros;
  arvore.umPadrao = true;
  // Only an empty result gives false.
  return ExecutarArvore(arvore, Confirmar, observador,
                        modo == TModoExecucao::Contar ? TModoArvore::Contar : TModoArvore::Reescrever,
                        ExibirStatus)
      .has_value();
}

void Processar(const TParametrosProcessamento& parametros, const TConfirmar& Confirmar,
               const TExibirStatus& ExibirStatus) {
  TObservadorNulo nulo;
  // The mode defaults to rewriting; the result is dropped, so a declined question ends quietly,
  // while errors still reach the caller.
  Executar(parametros, Confirmar, ExibirStatus, nulo);
}
