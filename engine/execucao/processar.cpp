#include "engine/execucao/processar.h"

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "engine/execucao/processar_etapas.h"
#include "engine/execucao/reescrever.h"
#include "platform/files.h"

std::string IncluirBarra(const std::string& pasta) {
  std::string resultado = pasta;
  if (resultado.empty() || resultado.back() != plat::kSeparator) resultado += plat::kSeparator;
  return resultado;
}

namespace {

// The walk joins every name to Dir, so a filter reaching into another folder
// (or drive) would list one folder and rewrite same-named files of another.
bool FiltroValido(const std::string& filtro) {
  return !filtro.empty() && filtro.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

void ConferirParametros(const TParametrosProcessamento& parametros) {
  auto atributos = plat::GetAttributes(parametros.Dir);
  if (!atributos || (*atributos & plat::kAttrDirectory) == 0)
    throw Erro(Formatar(umain::sdirnaoexiste, {parametros.Dir}));
  if (!FiltroValido(parametros.Filtro)) throw Erro(umain::sfiltroinval.CurrentText);
  if (parametros.Localizar.empty()) throw Erro(umain::stextolocalizarinval.CurrentText);
}

bool ConfirmarSubstituicaoVazia(const TParametrosProcessamento& parametros, const TConfirmar& Confirmar) {
  if (!parametros.Substituir.empty()) return true;
  return Confirmar(umain::sconfsubsituirvazio.CurrentText);
}

std::vector<std::string> ListarArquivos(const TParametrosProcessamento& parametros) {
  std::vector<std::string> nomes;
  for (plat::DirEntry& entrada : plat::ListFolder(IncluirBarra(parametros.Dir) + parametros.Filtro)) {
    if ((entrada.attributes & (plat::kAttrDirectory | plat::kAttrVolume)) != 0) continue;
    // Left behind by a rewrite that was killed; never the user's file.
    if (plat::IsTemporaryName(entrada.name)) continue;
    nomes.push_back(std::move(entrada.name));
  }
  return nomes;
}

void Processar(const TParametrosProcessamento& parametros, const TConfirmar& Confirmar,
               const TExibirStatus& ExibirStatus) {
  ConferirParametros(parametros);
  if (!ConfirmarSubstituicaoVazia(parametros, Confirmar)) return;
  TSessaoReescrita sessao;
  for (const std::string& nome : ListarArquivos(parametros)) ProcessarArquivo(parametros, nome, ExibirStatus);
}
