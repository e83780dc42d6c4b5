#include "engine/execucao/reescrever.h"

#include <algorithm>

#include "catalogs/texts.h"
#include "engine/execucao/arquivos.h"
#include "engine/execucao/interrupcao.h"
#include "engine/texto/binario.h"
#include "engine/texto/reescrita_codificada.h"
#include "platform/file_position.h"
#include "platform/files.h"
#include "platform/replace_session.h"

namespace {

// Bytes read per call. Large enough that system calls cost little, small
// enough that each block stays in the cache through every stage.
constexpr std::size_t kBlocoLeitura = 128 * 1024;

}  // namespace

struct TContextoReescrita {
  std::string localizar;
  std::string substituir;
  TOpcoesSubstituicao opcoes;
  TReescritaCodificada fluxo;
  TBytes leitura;

  TContextoReescrita(std::string_view l, std::string_view s, TOpcoesSubstituicao o)
      : localizar(l), substituir(s), opcoes(o), fluxo(l, s, o) {}
  bool Serve(std::string_view l, std::string_view s, TOpcoesSubstituicao o) const {
    return l == localizar && s == substituir && o.IgnorarCaixa == opcoes.IgnorarCaixa &&
           o.SubstituirTodas == opcoes.SubstituirTodas && o.Regex == opcoes.Regex;
  }
};

namespace {

// Reads the file's first bytes, enough to tell a binary file; they stay in
// `bloco` as the start of the text. True when the end of the file was read.
bool LerInicio(plat::File& arquivo, TBytes& bloco, const std::string& caminho) {
  bloco.Limpar();
  while (bloco.Tamanho() < kInicioExaminado) {
    std::ptrdiff_t lidos = arquivo.Read(bloco.Reservar(kBlocoLeitura), kBlocoLeitura);
    if (lidos < 0) ErroLeitura(caminho, plat::LastSystemError());
    if (lidos == 0) return true;
    bloco.Avancar(static_cast<std::size_t>(lidos));
  }
  return false;
}

// Runs the rest of the file through the pipeline after its first bytes
// (all of it, when `lido` says the end was read). False when a write
// failed; raises the read error.
bool Transformar(plat::File& entrada, bool lido, TContextoReescrita& contexto, TGravador& gravador,
                 const std::string& caminho) {
  TReescritaCodificada& fluxo = contexto.fluxo;
  fluxo.Comecar(gravador);
  if (!fluxo.Processar(contexto.leitura.Vista())) return false;
  while (!lido) {
    contexto.leitura.Limpar();
    std::ptrdiff_t lidos = entrada.Read(contexto.leitura.Reservar(kBlocoLeitura), kBlocoLeitura);
    if (lidos < 0) ErroLeitura(caminho, plat::LastSystemError());
    if (lidos == 0) break;
    if (!fluxo.Processar({contexto.leitura.Dados(), static_cast<std::size_t>(lidos)})) return false;
  }
  return fluxo.Terminar();
}

class TGravadorArquivo final : public TGravador {
 public:
  TGravadorArquivo(plat::File& arquivo, plat::ReplaceSession& sessao, plat::ReplaceSession::Plan& plano)
      : arquivo_(arquivo), sessao_(sessao), plano_(plano) {}
  bool Gravar(std::string_view bytes) override {
    if (!plat::WriteAll(arquivo_, bytes.data(), bytes.size())) {
      causa_ = plat::LastSystemError();
      return false;
    }
    gravados_ += bytes.size();
    sessao_.Written(plano_, gravados_);
    return true;
  }
  std::uint64_t Gravados() const { return gravados_; }
  plat::SystemError Causa() const { return causa_; }

 private:
  plat::File& arquivo_;
  plat::ReplaceSession& sessao_;
  plat::ReplaceSession::Plan& plano_;
  std::uint64_t gravados_ = 0;
  plat::SystemError causa_;
};

class TGravadorNulo final : public TGravador {
 public:
  bool Gravar(std::string_view) override { return true; }
};

// The file opened for its rewrite, or why it is not rewritten at all: a
// pipe, socket or device is passed over, decided without blocking, and so is
// a file this run has already taken under another name.
struct TEntrada {
  plat::File arquivo;
  plat::FileFacts fatos;
  std::optional<TResultadoReescrita> passar;
  // Where the file read is: its own name, or the target a link led to.
  std::string real;
  plat::Reached alcance = plat::Reached::Directly;
};

TEntrada AbrirEntrada(const std::string& caminho, int tentativas) {
  TEntrada entrada;
  plat::SystemError causa;
  plat::Reached& alcance = entrada.alcance;
  std::optional<plat::FileFacts> fatos;
  for (int i = 0; i < tentativas; ++i) {
    if (i > 0) plat::SleepMilliseconds(10);
    entrada.arquivo = plat::OpenForRewrite(caminho, alcance, &causa, &fatos);
    if (entrada.arquivo.IsOpen() || alcance == plat::Reached::RefusedLink) break;
  }
  if (alcance == plat::Reached::RefusedLink) {
    entrada.passar = TResultadoReescrita::LinkNaoConfiavel;
    return entrada;
  }
  if (!entrada.arquivo.IsOpen()) {
    if (plat::KindOf(caminho) == plat::FileKind::Other)
      entrada.passar = TResultadoReescrita::NaoArquivoComum;
    else if (plat::IsInUse(causa))
      ErroArquivoEmUso(caminho, causa);
    else
      ErroAbrirArquivo(caminho, causa);
    return entrada;
  }
  if (!fatos) fatos = entrada.arquivo.Facts();
  if (!fatos) ErroAbrirArquivo(caminho, plat::LastSystemError());
  if (fatos->kind != plat::FileKind::Regular) entrada.passar = TResultadoReescrita::NaoArquivoComum;
  entrada.fatos = *fatos;
  entrada.real = caminho;
  return entrada;
}

}  // namespace

TSessaoReescrita::TSessaoReescrita(TEscolhaCodificacao escolha) : escolha_(escolha) {}
TSessaoReescrita::~TSessaoReescrita() = default;

TContextoReescrita& TSessaoReescrita::Contexto(std::string_view localizar, std::string_view substituir,
                                               TOpcoesSubstituicao opcoes) {
  if (!contexto_ || !contexto_->Serve(localizar, substituir, opcoes))
    contexto_ = std::make_unique<TContextoReescrita>(localizar, substituir, opcoes);
  return *contexto_;
}

bool TSessaoReescrita::Visto(const plat::FileFacts& fatos) const {
  auto achado = vistos_.find({fatos.id.volume, fatos.id.index});
  if (achado == vistos_.end()) return false;
  return !achado->second || *achado->second == std::make_pair(fatos.size, fatos.modified);
}
void TSessaoReescrita::Guardar(const plat::FileId& id, std::optional<plat::FileFacts> como) {
  std::optional<std::pair<std::uint64_t, std::int64_t>> marca;
  if (como) marca = std::make_pair(como->size, como->modified);
  vistos_[{id.volume, id.index}] = marca;
}

plat::SystemError TSessaoReescrita::Abrir(const std::string& pasta, const std::function<void()>& ocupada,
                                          const std::function<void()>& aguardando) {
  if (ultimoCaminho_.empty()) ultimoCaminho_ = pasta;
  plat::SystemError erro = sessao_.OpenFolder(pasta, ocupada, [aguardando] {
    if (aguardando) aguardando();
    return InterrupcaoPedida();
  });
  if (erro && InterrupcaoPedida()) throw TErro(sysconst::saborterror.CurrentText, TTipoErro::Abortar);
  return erro;
}

std::string TSessaoReescrita::Onde(const std::string& caminho, std::optional<plat::FileId>* alvo) {
  plat::Reached alcance = plat::Reached::Directly;
  if (plat::ResolveLinks(caminho) == caminho) return caminho;
  plat::File arquivo = plat::OpenForRewrite(caminho, alcance);
  if (!arquivo.IsOpen() || alcance != plat::Reached::ByLink) return caminho;
  if (alvo) {
    if (std::optional<plat::FileFacts> fatos = arquivo.Facts()) *alvo = fatos->id;
  }
  return sessao_.WhereIs(arquivo, caminho);
}

bool TSessaoReescrita::CommitAntes(const std::string& caminho, bool backup) {
  if (tocados_.empty()) return false;
  // A link to a link, or to a name nothing has yet: a name along it may be
  // one a prepared file changes or makes (a backup's), and only once they
  // are in place does it lead where one file at a time would.
  // Asked once: on FAT every look at a name reads the folder up to it.
  const plat::LinkForm link = plat::LinkFormOf(caminho);
  // Such a file is not taken now (Reescrever says so): nothing to wait for.
  if (adiarLinks_ && link != plat::LinkForm::None) return false;
  if (link == plat::LinkForm::Indirect) return true;
  std::optional<plat::FileId> alvo;
  const std::string onde = link == plat::LinkForm::None ? caminho : Onde(caminho, &alvo);
  if (tocados_.count(caminho) || tocados_.count(onde)) return true;
  if (alvo && lidos_.count({alvo->volume, alvo->index})) return true;
  if (backup && tocados_.count(caminho + ".bak")) return true;
  // Another name of a file a prepared file's backup takes the place of.
  if (arquivosTocados_.empty()) return false;
  std::optional<plat::FileFacts> fatos = plat::FactsOfName(onde);
  return fatos && arquivosTocados_.count({fatos->id.volume, fatos->id.index}) > 0;
}

TResultadoReescrita TSessaoReescrita::Reescrever(const std::string& caminho, std::string_view localizar,
                                                 std::string_view substituir, TOpcoesSubstituicao opcoes,
                                                 bool backup, bool podeAdiar) {
  TContextoReescrita& contexto = Contexto(localizar, substituir, opcoes);
  // Three attempts 10 ms apart when a backup is asked for, as the backup
  // copy always made them.
  TEntrada entrada = AbrirEntrada(caminho, backup ? 3 : 1);
  if (entrada.passar) return *entrada.passar;
  if (adiarLinks_ && entrada.alcance == plat::Reached::ByLink) return TResultadoReescrita::Adiado;
  if (Visto(entrada.fatos)) return TResultadoReescrita::JaReescrito;
  // What the run replaces is where the file it read is, as the system
  // knows the open file: a name swapped after the open changes nothing.
  if (entrada.alcance == plat::Reached::ByLink) {
    entrada.real = sessao_.WhereIs(entrada.arquivo, caminho);
    if (entrada.real.empty()) return TResultadoReescrita::LinkNaoConfiavel;
  }
  bool lido = LerInicio(entrada.arquivo, contexto.leitura, caminho);
  // Decided before any backup or new file: it may read the whole file, and
  // raises the encoding errors.
  if (!EscolherCodificacao(caminho, entrada.arquivo, contexto.leitura, lido, escolha_, contexto.fluxo)) {
    Guardar(entrada.fatos.id);
    return TResultadoReescrita::Binario;
  }

  const std::string caminhoBackup = caminho + ".bak";
  const std::string& real = entrada.real;
  // The backup's name as it is before the run gives it: looked up once (on
  // FAT each lookup of a name that is not there reads the whole folder), so
  // the copy below does not ask again.
  const plat::NameState nomeBackup = backup ? plat::LookAtName(caminhoBackup) : plat::NameState{};
  // The backup copy is of the very file read, from its start; then the
  // start is read again for the rewrite.
  auto copiar = [&] {
    if (!plat::RewindFile(entrada.arquivo)) ErroLeitura(caminho, plat::LastSystemError());
    Copia(entrada.arquivo, caminho, real, caminhoBackup, nomeBackup.taken);
    if (!plat::RewindFile(entrada.arquivo)) ErroLeitura(caminho, plat::LastSystemError());
    lido = LerInicio(entrada.arquivo, contexto.leitura, caminho);
  };
  // What was read is what gets replaced: the commit checks the file is
  // still this one, as it was, and what is made from it takes its owner,
  // mode and attributes from the file open here. Dropped on every way out
  // but success, with the backup staged for it.
  plat::ReplaceSession::Plan plano = sessao_.PlanFile(real, plat::ReplaceSession::OtherNames::SeeNewContent,
                                                      real, &entrada.arquivo, &entrada.fatos);
  const std::optional<uint32_t>& backupAnterior = nomeBackup.attributes;
  if (backupAnterior && RecriacaoRecusada(*backupAnterior)) ErroCriarArquivo(caminhoBackup);
  if (RecriacaoRecusada(entrada.fatos.attributes)) {
    // The file itself cannot be re-created; its backup is still made first.
    if (backup) copiar();
    ErroCriarArquivo(caminho);
  }
  plat::FileId idNovo;
  plat::FileFacts comoFicou;
  bool noLugar = false;
  try {
    // With a backup the old file itself becomes it where that can be;
    // otherwise a copy is prepared first, so it is in place before the
    // file changes.
    if (backup) {
      plat::SystemError erro;
      // A file reached through a link gets a copy of its own in the folder,
      // never a second name of the target placed there.
      plat::ReplaceSession::BackupKind forma =
          real == caminho ? sessao_.StageBackup(plano, caminhoBackup, erro, nomeBackup.taken)
                          : plat::ReplaceSession::BackupKind::Copy;
      if (plat::IsDiskFull(erro)) ErroGravacaoOuEspaco(caminhoBackup, erro, "link");
      if (erro) ErroCriarArquivo(caminhoBackup, erro, "link");
      if (forma == plat::ReplaceSession::BackupKind::Copy) copiar();
    }
    plat::File* novo = nullptr;
    // With a backup asked for, the backup is the first new file the folder
    // would have to take, so a folder that refuses new files names it.
    if (plat::SystemError erro = sessao_.Create(plano, novo, &idNovo)) {
      if (plat::IsDiskFull(erro)) ErroGravacaoOuEspaco(caminho, erro, "create");
      ErroCriarArquivo(backup ? caminhoBackup : caminho, erro);
    }
    TGravadorArquivo gravador(*novo, sessao_, plano);
    if (!Transformar(entrada.arquivo, lido, contexto, gravador, caminho))
      ErroGravacaoOuEspaco(caminho, gravador.Causa());
    codificacao_ = contexto.fluxo.NomeCodificacao();
    entrada.arquivo.Close();
    // The backup's name is this program's even when no backup is asked for:
    // a killed run may have left it on the file, and it is no user's link.
    if (plat::SystemError erro =
            sessao_.Add(std::move(plano), gravador.Gravados(), caminhoBackup, &comoFicou, &noLugar))
      ErroGravacaoOuEspaco(caminho, erro, "close");
  } catch (const TSemEspaco& falha) {
    // Room can still be made where files are prepared (their commit lets
    // old files go) or old files are held for reuse: the caller does that
    // and tries this file again. A backup copy already prepared for it
    // goes in place with the others, holding what the retry copies anew.
    if (podeAdiar && (Pending() > 0 || !espacoLiberado_)) return TResultadoReescrita::SemEspaco;
    ErroGravacao(falha.caminho, falha.causa, falha.passo);
  }
  // A file rewritten in place (other hard links): every later name of it is
  // this file. Otherwise its new content is what its name holds once in
  // place, and a link to it met later in the listing is that file too; the
  // old file, gone from the name or kept as its backup (a second name a
  // killed run left included), is another file from now on, as a copy
  // would be.
  if (noLugar) Guardar(entrada.fatos.id);
  Guardar(idNovo, comoFicou);
  caminhos_.push_back(caminho);
  Tocar(caminho);
  Tocar(real);
  lidos_.insert({entrada.fatos.id.volume, entrada.fatos.id.index});
  // A file reached through a link can be met again under a name spelled
  // otherwise than the link leads (a walk's, from another folder): that
  // name waits for this file to be in place, then finds it taken.
  if (entrada.alcance == plat::Reached::ByLink)
    arquivosTocados_.insert({entrada.fatos.id.volume, entrada.fatos.id.index});
  if (backup) {
    Tocar(caminhoBackup);
    // Only a file with other names can be met again under one of them; a
    // name that led to nothing had none.
    if (std::optional<plat::FileFacts> antigo =
            backupAnterior ? plat::FactsOfName(caminhoBackup) : std::nullopt;
        antigo && antigo->links > 1)
      arquivosTocados_.insert({antigo->id.volume, antigo->id.index});
  }
  return TResultadoReescrita::Reescrito;
}

void TSessaoReescrita::Copia(plat::File& entrada, const std::string& caminho, const std::string& real,
                             const std::string& caminhoBackup, bool backupOcupado) {
  PrepararCopia(sessao_, entrada, caminho, real, caminhoBackup, backupOcupado);
  caminhos_.push_back(caminhoBackup);
  Tocar(caminhoBackup);
}

std::pair<TResultadoReescrita, std::size_t> TSessaoReescrita::Contar(const std::string& caminho,
                                                                     std::string_view localizar,
                                                                     std::string_view substituir,
                                                                     TOpcoesSubstituicao opcoes,
                                                                     TRelatoTrocas* relato) {
  // The replacement plays no part in what is found, but a file whose
  // encoding cannot hold it fails as its rewrite would.
  TContextoReescrita& contexto = Contexto(localizar, substituir, opcoes);
  TEntrada entrada = AbrirEntrada(caminho, 1);
  if (entrada.passar) return {*entrada.passar, 0};
  // A file is counted once, by the first name it is met by, as it is
  // rewritten once.
  if (Visto(entrada.fatos)) return {TResultadoReescrita::JaReescrito, 0};
  Guardar(entrada.fatos.id);
  bool lido = LerInicio(entrada.arquivo, contexto.leitura, caminho);
  if (!EscolherCodificacao(caminho, entrada.arquivo, contexto.leitura, lido, escolha_, contexto.fluxo))
    return {TResultadoReescrita::Binario, 0};
  // The rewrite would stop here, with nothing written: so does the count.
  if (RecriacaoRecusada(entrada.fatos.attributes)) ErroCriarArquivo(caminho);
  TGravadorNulo nulo;
  contexto.fluxo.Relatar(relato);
  try {
    Transformar(entrada.arquivo, lido, contexto, nulo, caminho);
  } catch (...) {
    contexto.fluxo.Relatar(nullptr);
    throw;
  }
  contexto.fluxo.Relatar(nullptr);
  codificacao_ = contexto.fluxo.NomeCodificacao();
  return {TResultadoReescrita::Reescrito, contexto.fluxo.Ocorrencias()};
}

std::size_t TSessaoReescrita::Ocorrencias() const { return contexto_ ? contexto_->fluxo.Ocorrencias() : 0; }

TSessaoReescrita::TCommit TSessaoReescrita::Commit() {
  plat::ReplaceSession::CommitResult feito = sessao_.Commit();
  TCommit conclusao;
  conclusao.placed = feito.placed;
  if (feito.error) {
    // Names that could not be made durable concern the last file placed;
    // with none prepared since the last conclusion, the last one named.
    if (!caminhos_.empty()) ultimoCaminho_ = caminhos_[std::min(feito.placed, caminhos_.size() - 1)];
    const std::string caminho = ultimoCaminho_;
    try {
      if (feito.flushing) ErroGravacao(caminho, feito.error, "flush");
      if (feito.changed) ErroArquivoAlterado(caminho);
      if (feito.in_use) ErroArquivoEmUso(caminho, feito.error);
      if (feito.backup) ErroCriarArquivo(caminho + ".bak", feito.error, "rename");
      ErroCriarArquivo(caminho, feito.error, "replace");
    } catch (const TErro& erro) {
      conclusao.erro = erro;
    }
  }
  if (!caminhos_.empty() && !feito.error) ultimoCaminho_ = caminhos_.back();
  caminhos_.clear();
  tocados_.clear();
  arquivosTocados_.clear();
  lidos_.clear();
  espacoLiberado_ = false;
  return conclusao;
}

void TSessaoReescrita::Close(const std::string& pasta) {
  if (plat::SystemError erro = sessao_.Close()) ErroGravacao(pasta, erro, "flush");
}
