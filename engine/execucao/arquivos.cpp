#include "engine/execucao/arquivos.h"

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "platform/replace_session.h"

void ErroAbrirArquivo(const std::string& caminho, plat::SystemError causa) {
  throw TErro(Formatar(rtlconsts::sfopenerror, {caminho}), TTipoErro::Geral, plat::Describe(causa));
}
void ErroCriarArquivo(const std::string& caminho, plat::SystemError causa) {
  throw TErro(Formatar(rtlconsts::sfcreateerror, {caminho}), TTipoErro::Geral, plat::Describe(causa));
}
void ErroLeitura(plat::SystemError causa) {
  throw TErro(rtlconsts::sreaderror.CurrentText, TTipoErro::Geral, plat::Describe(causa));
}
void ErroGravacao(plat::SystemError causa) {
  throw TErro(rtlconsts::swriteerror.CurrentText, TTipoErro::Geral, plat::Describe(causa));
}

bool RecriacaoRecusada(uint32_t atributos) {
  return (atributos & (plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem | plat::kAttrDirectory)) !=
         0;
}

bool RecriacaoRecusada(const std::string& caminho) {
  auto atributos = plat::GetAttributes(caminho);
  return atributos && RecriacaoRecusada(*atributos);
}

plat::File AbrirParaLer(const std::string& caminho, int tentativas, plat::SystemError& erro) {
  plat::File arquivo = plat::File::OpenRead(caminho, &erro);
  for (int i = 1; i < tentativas && !arquivo.IsOpen(); ++i) {
    plat::SleepMilliseconds(10);
    arquivo = plat::File::OpenRead(caminho, &erro);
  }
  return arquivo;
}

std::string LerArquivo(const std::string& caminho) {
  plat::SystemError causa;
  plat::File arquivo = AbrirParaLer(caminho, 1, causa);
  if (!arquivo.IsOpen()) ErroAbrirArquivo(caminho, causa);
  std::string bytes;
  if (!plat::ReadAll(arquivo, bytes)) ErroLeitura(plat::LastSystemError());
  return bytes;
}

TLinhas LerLinhas(const std::string& caminho) { return DividirLinhas(LerArquivo(caminho)); }

namespace {

// Commits a session of one file, raising the error of its failure.
void ConcluirSozinho(plat::ReplaceSession& sessao, const std::string& caminho) {
  plat::ReplaceSession::CommitResult feito = sessao.Commit();
  if (!feito.error) return;
  if (feito.flushing) ErroGravacao(feito.error);
  ErroCriarArquivo(caminho, feito.error);
}

}  // namespace

void GravarArquivo(const std::string& caminho, std::string_view bytes) {
  if (RecriacaoRecusada(caminho)) ErroCriarArquivo(caminho);
  const std::string real = plat::ResolveLinks(caminho);
  const bool existe = plat::KindOf(real).has_value();
  plat::ReplaceSession sessao;
  plat::File* arquivo = nullptr;
  if (plat::SystemError erro = sessao.Create(real, existe ? real : std::string(),
                                             plat::ReplaceSession::OtherNames::SeeNewContent, arquivo))
    ErroCriarArquivo(caminho, erro);
  if (!plat::WriteAll(*arquivo, bytes.data(), bytes.size())) ErroGravacao(plat::LastSystemError());
  if (plat::SystemError erro = sessao.Finish(bytes.size())) ErroGravacao(erro);
  ConcluirSozinho(sessao, caminho);
}

void GravarLinhas(const std::string& caminho, const TLinhas& linhas) {
  GravarArquivo(caminho, JuntarLinhas(linhas));
}

namespace {

TResultadoCopia Copiar(plat::ReplaceSession& sessao, const std::string& origem, const std::string& destino,
                       plat::SystemError& causa) {
  plat::File entrada = AbrirParaLer(origem, 3, causa);
  if (!entrada.IsOpen()) return TResultadoCopia::ErroAbrir;
  if (RecriacaoRecusada(destino)) return TResultadoCopia::ErroCriar;
  plat::File* saida = nullptr;
  // The copy is this program's own file (a backup): another name it has,
  // such as one a killed run left, keeps its bytes rather than being
  // written through. It is exactly as private as the original.
  causa = sessao.Create(plat::ResolveLinks(destino), plat::ResolveLinks(origem),
                        plat::ReplaceSession::OtherNames::KeepOldContent, saida);
  if (causa) return TResultadoCopia::ErroCriar;
  std::uint64_t total = 0;
  char bloco[4096];
  for (;;) {
    std::ptrdiff_t lidos = entrada.Read(bloco, sizeof bloco);
    if (lidos == 0) break;
    TResultadoCopia falha = lidos < 0 ? TResultadoCopia::ErroLer : TResultadoCopia::ErroGravar;
    if (lidos < 0 || !plat::WriteAll(*saida, bloco, static_cast<std::size_t>(lidos))) {
      causa = plat::LastSystemError();
      sessao.Abandon();
      return falha;
    }
    total += static_cast<std::uint64_t>(lidos);
    sessao.Written(total);
  }
  causa = sessao.Finish(total);
  return causa ? TResultadoCopia::ErroGravar : TResultadoCopia::Completa;
}

}  // namespace

void PrepararCopia(plat::ReplaceSession& sessao, const std::string& origem, const std::string& destino) {
  plat::SystemError causa;
  switch (Copiar(sessao, origem, destino, causa)) {
    case TResultadoCopia::Completa: return;
    case TResultadoCopia::ErroAbrir: ErroAbrirArquivo(origem, causa);
    case TResultadoCopia::ErroCriar: ErroCriarArquivo(destino, causa);
    case TResultadoCopia::ErroLer: ErroLeitura(causa);
    case TResultadoCopia::ErroGravar: ErroGravacao(causa);
  }
}

TResultadoCopia CopiarArquivoDetalhado(const std::string& origem, const std::string& destino) {
  plat::ReplaceSession sessao;
  plat::SystemError causa;
  TResultadoCopia resultado = Copiar(sessao, origem, destino, causa);
  if (resultado != TResultadoCopia::Completa) return resultado;
  plat::ReplaceSession::CommitResult feito = sessao.Commit();
  if (!feito.error) return TResultadoCopia::Completa;
  return feito.flushing ? TResultadoCopia::ErroGravar : TResultadoCopia::ErroCriar;
}
