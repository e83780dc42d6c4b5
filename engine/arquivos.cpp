/*
 * Reads and writes whole files and copies one file to another. Both kinds of write fill a
 * temporary file beside the target and then swap it in, so the target keeps its old content until
 * the new one is complete. Reading and GravarArquivo report failure by throwing Erro, while
 * CopiarArquivoDetalhado returns a code for the step that failed.
 */
#include "engine/arquivos.h"

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "platform/files.h"

void ErroAbrirArquivo(const std::string& caminho) {
  throw Erro(Formatar(rtlconsts::sfopenerror, {caminho}));
}
void ErroCriarArquivo(const std::string& caminho) {
  throw Erro(Formatar(rtlconsts::sfcreateerror, {caminho}));
}
void ErroLeitura() { throw Erro(rtlconsts::sreaderror.CurrentText); }
void ErroGravacao() { throw Erro(rtlconsts::swriteerror.CurrentText); }

bool RecriacaoRecusada(const std::string& caminho) {
  auto atributos = plat::GetAttributes(caminho);
  // No attributes, as for a file that does not exist yet, means nothing stands in the way.
  if (!atributos) return false;
  return (*atributos & (plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem |
                        plat::kAttrDirectory)) != 0;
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

// The step that failed, which GravarArquivo turns into an error: Gravar becomes the write error,
// Criar and Substituir the create error.
enum class FalhaTemporario { Nenhuma, Criar, Gravar, Substituir };

// Writes `bytes` to a temporary file beside `alvo` and puts it in its place.
FalhaTemporario GravarPorTemporario(const std::string& alvo, std::string_view bytes) {
  // With links resolved, the swap replaces the file a link leads to and leaves the link itself in
  // place.
  std::string real = plat::ResolveLinks(alvo);
  std::string temporario;
  plat::File arquivo = plat::CreateTemporaryBeside(real, temporario);
  if (!arquivo.IsOpen()) return FalhaTemporario::Criar;
  bool gravado = plat::WriteAll(arquivo, bytes.data(), bytes.size());
  // Close stands first so that it runs even after a failed write; its own failure also counts as a
  // failed write.
  gravado = arquivo.Close() && gravado;
  if (!gravado) {
    plat::RemoveFile(temporario);
    return FalhaTemporario::Gravar;
  }
  if (!plat::ReplaceWithTemporary(temporario, real)) {
    plat::RemoveFile(temporario);
    return FalhaTemporario::Substituir;
  }
  return FalhaTemporario::Nenhuma;
}

}  // namespace

void GravarArquivo(const std::string& caminho, std::string_view bytes) {
  // Checked before the temporary file exists, so a refusal leaves nothing to remove.
  if (RecriacaoRecusada(caminho)) ErroCriarArquivo(caminho);
  switch (GravarPorTemporario(caminho, bytes)) {
    case FalhaTemporario::Nenhuma:
      return;
    case FalhaTemporario::Gravar:
      // Throws, so control never falls into the next case.
      ErroGravacao();
    case FalhaTemporario::Criar:
    case FalhaTemporario::Substituir:
      ErroCriarArquivo(caminho);
  }
}

void GravarLinhas(const std::string& caminho, const TLinhas& linhas) {
  GravarArquivo(caminho, JuntarLinhas(linhas));
}

ResultadoCopia CopiarArquivoDetalhado(const std::string& origem, const std::string& destino) {
  plat::File entrada;
  // Up to three attempts, with a 10 ms pause after each failure, the last included: a source that
  // never opens costs about 30 ms.
  for (int tentativa = 0; tentativa < 3 && !entrada.IsOpen(); ++tentativa) {
    entrada = plat::File::OpenRead(origem);
    if (!entrada.IsOpen()) plat::SleepMilliseconds(10);
  }
  if (!entrada.IsOpen()) return ResultadoCopia::ErroAbrir;
  if (RecriacaoRecusada(destino)) return ResultadoCopia::ErroCriar;

  std::string real = plat::ResolveLinks(destino);
  std::string temporario;
  plat::File saida = plat::CreateTemporaryBeside(real, temporario);
  if (!saida.IsOpen()) return ResultadoCopia::ErroCriar;
  ResultadoCopia resultado = ResultadoCopia::Completa;
  char bloco[4096];
  for (;;) {
    // A source of 10000 bytes comes, with full reads, as 4096, 4096 and 1808, then 0 for the end;
    // a negative count is a failed read.
    std::ptrdiff_t lidos = entrada.Read(bloco, sizeof bloco);
    if (lidos == 0) break;
    if (lidos < 0) {
      resultado = ResultadoCopia::ErroLer;
      break;
    }
    if (!plat::WriteAll(saida, bloco, static_cast<std::size_t>(lidos))) {
      resultado = ResultadoCopia::ErroGravar;
      break;
    }
  }
  // Closed in every case, but a read or write error found earlier is kept as the result.
  if (!saida.Close() && resultado == ResultadoCopia::Completa) resultado = ResultadoCopia::ErroGravar;
  if (resultado == ResultadoCopia::Completa && !plat::ReplaceWithTemporary(temporario, real))
    resultado = ResultadoCopia::ErroCriar;
  // Runs after the close, and covers a failed swap as well as a failed copy.
  if (resultado != ResultadoCopia::Completa) plat::RemoveFile(temporario);
  return resultado;
}
