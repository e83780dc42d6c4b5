#include "engine/execucao/reescrever.h"

#include <memory>

#include "engine/execucao/arquivos.h"
#include "engine/texto/binario.h"
#include "engine/texto/reescrita_fluxo.h"
#include "platform/files.h"

namespace {

// Bytes read per call. Large enough that system calls cost little, small
// enough that each block stays in the cache through every stage.
constexpr std::size_t kBlocoLeitura = 128 * 1024;

// The pipeline and the read buffer, kept from one file to the next while the
// search, the replacement and the options stay the same.
struct TContexto {
  std::string localizar;
  std::string substituir;
  TOpcoesSubstituicao opcoes;
  TReescritaFluxo fluxo;
  TBytes leitura;

  TContexto(std::string_view l, std::string_view s, TOpcoesSubstituicao o)
      : localizar(l), substituir(s), opcoes(o), fluxo(l, s, o) {}
  bool Serve(std::string_view l, std::string_view s, TOpcoesSubstituicao o) const {
    return l == localizar && s == substituir && o.IgnorarCaixa == opcoes.IgnorarCaixa &&
           o.SubstituirTodas == opcoes.SubstituirTodas;
  }
};

TContexto& Contexto(std::string_view localizar, std::string_view substituir, TOpcoesSubstituicao opcoes) {
  thread_local std::unique_ptr<TContexto> contexto;
  if (!contexto || !contexto->Serve(localizar, substituir, opcoes))
    contexto = std::make_unique<TContexto>(localizar, substituir, opcoes);
  return *contexto;
}

// Three attempts 10 ms apart when a backup is asked for, as the backup copy
// always made them.
plat::File Abrir(const std::string& caminho, int tentativas) {
  plat::File arquivo = plat::File::OpenRead(caminho);
  for (int i = 1; i < tentativas && !arquivo.IsOpen(); ++i) {
    plat::SleepMilliseconds(10);
    arquivo = plat::File::OpenRead(caminho);
  }
  if (!arquivo.IsOpen()) ErroAbrirArquivo(caminho);
  return arquivo;
}

// Reads the file's first bytes, enough to tell a binary file; they stay in
// `bloco` as the start of the text. True when the end of the file was read.
bool LerInicio(plat::File& arquivo, TBytes& bloco) {
  bloco.Limpar();
  while (bloco.Tamanho() < kInicioExaminado) {
    std::ptrdiff_t lidos = arquivo.Read(bloco.Reservar(kBlocoLeitura), kBlocoLeitura);
    if (lidos < 0) ErroLeitura();
    if (lidos == 0) return true;
    bloco.Avancar(static_cast<std::size_t>(lidos));
  }
  return false;
}

// Runs the rest of the file through the pipeline after its first bytes
// (all of it, when `lido` says the end was read). False when a write
// failed; raises the read error.
bool Transformar(plat::File& entrada, bool lido, TContexto& contexto, TGravador& gravador) {
  TReescritaFluxo& fluxo = contexto.fluxo;
  fluxo.Comecar(gravador);
  if (!fluxo.Processar(contexto.leitura.Vista())) return false;
  while (!lido) {
    contexto.leitura.Limpar();
    std::ptrdiff_t lidos = entrada.Read(contexto.leitura.Reservar(kBlocoLeitura), kBlocoLeitura);
    if (lidos < 0) ErroLeitura();
    if (lidos == 0) break;
    if (!fluxo.Processar({contexto.leitura.Dados(), static_cast<std::size_t>(lidos)})) return false;
  }
  return fluxo.Terminar();
}

class TGravadorArquivo final : public TGravador {
 public:
  explicit TGravadorArquivo(plat::File& arquivo) : arquivo_(arquivo) {}
  bool Gravar(std::string_view bytes) override {
    if (!plat::WriteAll(arquivo_, bytes.data(), bytes.size())) return false;
    gravados_ += bytes.size();
    return true;
  }
  std::uint64_t Gravados() const { return gravados_; }

 private:
  plat::File& arquivo_;
  std::uint64_t gravados_ = 0;
};

class TGravadorNulo final : public TGravador {
 public:
  bool Gravar(std::string_view) override { return true; }
};

// The temporary file of a rewrite: removed on every way out unless it has
// taken the target's place.
class TTemporario {
 public:
  TTemporario(const std::string& alvo, const std::string& caminho) {
    arquivo = plat::CreateTemporaryForReplace(alvo, caminho_);
    if (!arquivo.IsOpen()) ErroCriarArquivo(caminho);
  }
  ~TTemporario() {
    if (caminho_.empty()) return;
    arquivo.Close();
    plat::RemoveFile(caminho_);
  }
  TTemporario(const TTemporario&) = delete;
  TTemporario& operator=(const TTemporario&) = delete;

  const std::string& Caminho() const { return caminho_; }
  void Concluido() { caminho_.clear(); }

  plat::File arquivo;

 private:
  std::string caminho_;
};

// A backup that cannot be made ends the run before the file is touched: the
// user asked for a copy and would otherwise lose the old content unawares.
void FazerBackup(const std::string& caminho) {
  std::string backup = caminho + ".bak";
  switch (CopiarArquivoDetalhado(caminho, backup)) {
    case ResultadoCopia::Completa: return;
    case ResultadoCopia::ErroAbrir: ErroAbrirArquivo(caminho);
    case ResultadoCopia::ErroCriar: ErroCriarArquivo(backup);
    case ResultadoCopia::ErroLer: ErroLeitura();
    case ResultadoCopia::ErroGravar: ErroGravacao();
  }
}

}  // namespace

TSessaoReescrita::TSessaoReescrita() { plat::KeepSpares(true); }
TSessaoReescrita::~TSessaoReescrita() { plat::KeepSpares(false); }

TResultadoReescrita ReescreverArquivo(const std::string& caminho, std::string_view localizar,
                                      std::string_view substituir, TOpcoesSubstituicao opcoes, bool backup) {
  TContexto& contexto = Contexto(localizar, substituir, opcoes);
  plat::File entrada = Abrir(caminho, backup ? 3 : 1);
  bool lido = LerInicio(entrada, contexto.leitura);
  if (PareceBinario(contexto.leitura.Vista())) return TResultadoReescrita::Binario;
  const std::string caminhoBackup = caminho + ".bak";
  if (RecriacaoRecusada(caminho)) {
    // The file itself cannot be re-created; its backup is still made first.
    if (backup) FazerBackup(caminho);
    ErroCriarArquivo(caminho);
  }
  if (backup && RecriacaoRecusada(caminhoBackup)) ErroCriarArquivo(caminhoBackup);

  const std::string real = plat::ResolveLinks(caminho);
  // With a backup asked for, the backup is the first new file the folder
  // would have to take, so a folder that refuses new files names it.
  TTemporario temporario(real, backup ? caminhoBackup : caminho);
  TGravadorArquivo gravador(temporario.arquivo);
  if (!Transformar(entrada, lido, contexto, gravador)) ErroGravacao();
  entrada.Close();
  if (!plat::FinishTemporary(temporario.arquivo, gravador.Gravados())) ErroGravacao();
  // With a backup the old file itself becomes it, unless that cannot be done
  // safely: then it is copied, and only then is the file replaced.
  plat::BackupReplace feito = plat::BackupReplace::NotPossible;
  if (backup) feito = plat::ReplaceMakingBackup(temporario.Caminho(), real, caminhoBackup);
  if (feito == plat::BackupReplace::NotPossible) {
    if (backup) FazerBackup(caminho);
    if (!plat::ReplaceKeepingSpare(temporario.Caminho(), real, caminhoBackup)) ErroCriarArquivo(caminho);
  } else if (feito == plat::BackupReplace::Failed) {
    ErroCriarArquivo(caminho);
  }
  temporario.Concluido();
  return TResultadoReescrita::Reescrito;
}

std::optional<std::size_t> ContarNoArquivo(const std::string& caminho, std::string_view localizar,
                                           TOpcoesSubstituicao opcoes) {
  // The replacement plays no part in what is found.
  TContexto& contexto = Contexto(localizar, "", opcoes);
  plat::File entrada = Abrir(caminho, 1);
  bool lido = LerInicio(entrada, contexto.leitura);
  if (PareceBinario(contexto.leitura.Vista())) return std::nullopt;
  TGravadorNulo nulo;
  Transformar(entrada, lido, contexto, nulo);
  return contexto.fluxo.Ocorrencias();
}
