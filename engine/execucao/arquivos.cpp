/*
 * Reads whole files, rewrites them and prepares copies through plat::ReplaceSession, and raises
 * the errors of these services. A file passes through the session in a fixed order: PlanFile,
 * Create, the writes, Add, then Commit. GravarArquivo goes through all of it with a session of its
 * own, while PrepararCopia stops after Add and leaves the commit to the owner of the session. Each
 * system error is taken right after the call that failed and travels in the exception with the
 * step and the path.
 */
#include "engine/execucao/arquivos.h"

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "platform/replace_session.h"

namespace {

// With step "open", path a.txt and a cause of code 2, the result is "open a.txt: ", the system's
// description, then " (2)". Without a cause it is just "open a.txt".
std::string Origem(const char* passo, const std::string& caminho, plat::SystemError causa) {
  std::string texto = std::string(passo) + " " + caminho;
  if (causa) texto += ": " + plat::Describe(causa) + " (" + std::to_string(causa.code) + ")";
  return texto;
}

}  // namespace

void ErroAbrirArquivo(const std::string& caminho, plat::SystemError causa) {
  throw TErro(Formatar(rtlconsts::sfopenerror, {caminho}), TTipoErro::Geral, Origem("open", caminho, causa),
              caminho);
}
void ErroCriarArquivo(const std::string& caminho, plat::SystemError causa, const char* passo) {
  throw TErro(Formatar(rtlconsts::sfcreateerror, {caminho}), TTipoErro::Geral, Origem(passo, caminho, causa),
              caminho);
}
void ErroLeitura(const std::string& caminho, plat::SystemError causa) {
  // This message has no place for a path, so the file is told only by the origin text and the last
  // argument.
  throw TErro(rtlconsts::sreaderror.CurrentText, TTipoErro::Geral, Origem("read", caminho, causa), caminho);
}
void ErroGravacao(const std::string& caminho, plat::SystemError causa, const char* passo) {
  throw TErro(rtlconsts::swriteerror.CurrentText, TTipoErro::Geral, Origem(passo, caminho, causa), caminho);
}

void ErroArquivoAlterado(const std::string& caminho) {
  // No system call failed here, so the origin is the step and the path alone.
  throw TErro(Formatar(umain::sarquivoalterado, {caminho}), TTipoErro::Geral, "check " + caminho, caminho);
}

void ErroArquivoEmUso(const std::string& caminho, plat::SystemError causa) {
  throw TErro(Formatar(umain::sarquivoemuso, {caminho}), TTipoErro::Geral, Origem("use", caminho, causa),
              caminho);
}

void ErroGravacaoOuEspaco(const std::string& caminho, plat::SystemError causa, const char* passo) {
  // TSemEspaco is a separate type from TErro, so a handler for TErro does not catch it. It keeps
  // `passo` as a bare pointer, which must outlive the throw, as a string literal does.
  if (plat::IsDiskFull(causa)) throw TSemEspaco{caminho, causa, passo};
  ErroGravacao(caminho, causa, passo);
}

// For a caller that already holds the attributes; the overload by path looks them up and lets a
// missing file pass.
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
  // The first attempt is already made, so 3 attempts mean at most two pauses, 20 ms in all, and
  // none after the last failure. A count of 1 or less still opens once.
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
  if (!plat::ReadAll(arquivo, bytes)) ErroLeitura(caminho, plat::LastSystemError());
  return bytes;
}

TLinhas LerLinhas(const std::string& caminho) { return DividirLinhas(LerArquivo(caminho)); }

void GravarArquivo(const std::string& caminho, std::string_view bytes) {
  if (RecriacaoRecusada(caminho)) ErroCriarArquivo(caminho);
  const std::string real = plat::ResolveLinks(caminho);
  // An existing file is its own model in the plan; a new one has none to give.
  const bool existe = plat::KindOf(real).has_value();
  plat::ReplaceSession sessao;
  plat::ReplaceSession::Plan plano =
      sessao.PlanFile(real, plat::ReplaceSession::OtherNames::SeeNewContent, existe ? real : std::string());
  plat::File* arquivo = nullptr;
  if (plat::SystemError erro = sessao.Create(plano, arquivo)) ErroCriarArquivo(caminho, erro);
  if (!plat::WriteAll(*arquivo, bytes.data(), bytes.size())) ErroGravacao(caminho, plat::LastSystemError());
  // The plan is moved into the session here and must not be used afterwards.
  if (plat::SystemError erro = sessao.Add(std::move(plano), bytes.size()))
    ErroGravacao(caminho, erro, "close");
  plat::ReplaceSession::CommitResult feito = sessao.Commit();
  // A commit can fail in two ways: while flushing, which is a write error, or while swapping
  // names, which is a create error. The flush is tested first because the second test would match
  // both.
  if (feito.error && feito.flushing) ErroGravacao(caminho, feito.error, "flush");
  if (feito.error) ErroCriarArquivo(caminho, feito.error, "replace");
  // Closing the session can still fail after a good commit, and that is not passed over.
  if (plat::SystemError erro = sessao.Close()) ErroGravacao(caminho, erro, "flush");
}

void GravarLinhas(const std::string& caminho, const TLinhas& linhas) {
  GravarArquivo(caminho, JuntarLinhas(linhas));
}

void PrepararCopia(plat::ReplaceSession& sessao, const std::string& origem, const std::string& destino) {
  plat::SystemError causa;
  plat::File entrada = AbrirParaLer(origem, 3, causa);
  if (!entrada.IsOpen()) ErroAbrirArquivo(origem, causa);
  // The overload called below does not make this check, so it has to come first.
  if (RecriacaoRecusada(destino)) ErroCriarArquivo(destino);
  PrepararCopia(sessao, entrada, origem, plat::ResolveLinks(origem), destino);
}

void PrepararCopia(plat::ReplaceSession& sessao, plat::File& entrada, const std::string& origem,
                   const std::string& modelo, const std::string& destino,
                   std::optional<bool> destinoOcupado) {
  plat::SystemError causa;
  plat::File* saida = nullptr;
  // The copy is this program's own file (a backup): another name it has,
  // such as one a killed run left, keeps its bytes rather than being
  // written through. It is exactly as private as the original, the file
  // read.
  plat::ReplaceSession::Plan plano = sessao.PlanFile(
      destino, plat::ReplaceSession::OtherNames::KeepOldContent, modelo, &entrada, nullptr, destinoOcupado);
  causa = sessao.Create(plano, saida);
  // A full disk is singled out before the create error, so that the caller can make room and try
  // again.
  if (plat::IsDiskFull(causa)) ErroGravacaoOuEspaco(destino, causa, "create");
  if (causa) ErroCriarArquivo(destino, causa);
  std::uint64_t total = 0;
  char bloco[4096];
  for (;;) {
    std::ptrdiff_t lidos = entrada.Read(bloco, sizeof bloco);
    if (lidos == 0) break;
    if (lidos < 0) ErroLeitura(origem, plat::LastSystemError());
    if (!plat::WriteAll(*saida, bloco, static_cast<std::size_t>(lidos)))
      ErroGravacaoOuEspaco(destino, plat::LastSystemError());
    total += static_cast<std::uint64_t>(lidos);
    // Receives the running total, not the size of the block: 4096, then 8192, then 10000 for a
    // source of 10000 bytes read in full blocks.
    sessao.Written(plano, total);
  }
  // The assignment is meant: a cause that is set means failure. After success the copy waits in
  // the session, and `destino` changes only when the caller commits.
  if ((causa = sessao.Add(std::move(plano), total))) ErroGravacaoOuEspaco(destino, causa, "close");
}
