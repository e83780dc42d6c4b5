#include "engine/execucao/arquivos.h"

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "platform/files.h"

void ErroAbrirArquivo(const std::string& caminho) { throw Erro(Formatar(rtlconsts::sfopenerror, {caminho})); }
void ErroCriarArquivo(const std::string& caminho) {
  throw Erro(Formatar(rtlconsts::sfcreateerror, {caminho}));
}
void ErroLeitura() { throw Erro(rtlconsts::sreaderror.CurrentText); }
void ErroGravacao() { throw Erro(rtlconsts::swriteerror.CurrentText); }

bool RecriacaoRecusada(const std::string& caminho) {
  auto atributos = plat::GetAttributes(caminho);
  if (!atributos) return false;
  return (*atributos &
          (plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem | plat::kAttrDirectory)) != 0;
}

std::string LerArquivo(const std::string& caminho) {
  plat::File arquivo = plat::File::OpenRead(caminho);
  if (!arquivo.IsOpen()) ErroAbrirArquivo(caminho);
  std::string bytes;
  if (!plat::ReadAll(arquivo, bytes)) ErroLeitura();
  return bytes;
}

TLinhas LerLinhas(const std::string& caminho) { return DividirLinhas(LerArquivo(caminho)); }

namespace {

// Fills a temporary file beside `alvo` (its link target, for a link) with
// `preencher` and puts it in `alvo`'s place once complete; on every failure
// the temporary file is removed and `alvo` stays as it was.
template <typename Preencher>
ResultadoCopia PorTemporario(const std::string& alvo, plat::OtherNames outros, Preencher&& preencher) {
  std::string real = plat::ResolveLinks(alvo);
  std::string temporario;
  plat::File arquivo = plat::CreateTemporaryBeside(real, temporario);
  if (!arquivo.IsOpen()) return ResultadoCopia::ErroCriar;
  ResultadoCopia resultado = preencher(arquivo);
  if (!arquivo.Close() && resultado == ResultadoCopia::Completa) resultado = ResultadoCopia::ErroGravar;
  if (resultado == ResultadoCopia::Completa && !plat::ReplaceWithTemporary(temporario, real, outros))
    resultado = ResultadoCopia::ErroCriar;
  if (resultado != ResultadoCopia::Completa) plat::RemoveFile(temporario);
  return resultado;
}

}  // namespace

void GravarArquivo(const std::string& caminho, std::string_view bytes) {
  if (RecriacaoRecusada(caminho)) ErroCriarArquivo(caminho);
  ResultadoCopia resultado =
      PorTemporario(caminho, plat::OtherNames::SeeNewContent, [&](plat::File& arquivo) {
        return plat::WriteAll(arquivo, bytes.data(), bytes.size()) ? ResultadoCopia::Completa
                                                                   : ResultadoCopia::ErroGravar;
      });
  if (resultado == ResultadoCopia::ErroGravar) ErroGravacao();
  if (resultado != ResultadoCopia::Completa) ErroCriarArquivo(caminho);
}

void GravarLinhas(const std::string& caminho, const TLinhas& linhas) {
  GravarArquivo(caminho, JuntarLinhas(linhas));
}

ResultadoCopia CopiarArquivoDetalhado(const std::string& origem, const std::string& destino) {
  plat::File entrada;
  for (int tentativa = 0; tentativa < 3 && !entrada.IsOpen(); ++tentativa) {
    entrada = plat::File::OpenRead(origem);
    if (!entrada.IsOpen()) plat::SleepMilliseconds(10);
  }
  if (!entrada.IsOpen()) return ResultadoCopia::ErroAbrir;
  if (RecriacaoRecusada(destino)) return ResultadoCopia::ErroCriar;

  // The copy is this program's own file (a backup): another name it has, such
  // as one a killed run left, keeps its bytes rather than being written through.
  return PorTemporario(destino, plat::OtherNames::KeepOldContent, [&](plat::File& saida) {
    char bloco[4096];
    for (;;) {
      std::ptrdiff_t lidos = entrada.Read(bloco, sizeof bloco);
      if (lidos == 0) return ResultadoCopia::Completa;
      if (lidos < 0) return ResultadoCopia::ErroLer;
      if (!plat::WriteAll(saida, bloco, static_cast<std::size_t>(lidos))) return ResultadoCopia::ErroGravar;
    }
  });
}
