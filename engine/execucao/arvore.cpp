#include "engine/execucao/arvore.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "engine/execucao/arquivos.h"
#include "engine/execucao/interrupcao.h"
#include "engine/execucao/reescrever.h"
#include "engine/regex/regex.h"
#include "platform/files.h"
#include "platform/opened_folder.h"
#include "platform/tree_listing.h"
#include "platform/wildcard.h"

std::vector<std::string> PadroesDoFiltro(std::string_view filtro) {
  std::vector<std::string> padroes;
  std::size_t inicio = 0;
  while (inicio <= filtro.size()) {
    std::size_t fim = filtro.find(';', inicio);
    if (fim == std::string_view::npos) fim = filtro.size();
    std::string_view parte = filtro.substr(inicio, fim - inicio);
    while (!parte.empty() && (parte.front() == ' ' || parte.front() == '\t')) parte.remove_prefix(1);
    while (!parte.empty() && (parte.back() == ' ' || parte.back() == '\t')) parte.remove_suffix(1);
    if (!parte.empty()) padroes.emplace_back(parte);
    inicio = fim + 1;
  }
  return padroes;
}

bool PastaDeVersoes(std::string_view nome) { return nome == ".git" || nome == ".hg" || nome == ".svn"; }

namespace {

// Folders a worker keeps open (each with its lock and journal) before it
// puts its batch in place and lets them go: enough that a batch spans many
// small folders, few enough for the descriptors a process may hold.
constexpr std::size_t kPastasAbertas = 512;
// Fewer where the process may not hold that many open (each worker its
// share), never so few that a batch cannot span some folders.
constexpr std::size_t kPastasAbertasMinimo = 8;
// Folders a worker takes at once: what they need ahead (their journal) is
// made durable with one flush, where each folder alone would wait for the
// disk once.
constexpr std::size_t kPastasPorVez = 16;
// Files a worker's batch holds across small folders before it goes in
// place while the folders stay open: the old files it lets go then serve
// the next batch's new ones, where otherwise every old file would be
// freed (the dearest step of replacing a small file on a disk that trims
// what is freed). A folder larger than this has its whole batch, as a run
// over it alone would.
constexpr std::size_t kArquivosPorLote = 512;

// Names compare as the platform's listing does: Windows without regard to
// letter case.
const bool kSemCaixa = plat::kSeparator == '\\';

std::string Dobrar(std::string_view texto) {
  std::string saida(texto);
  for (char& c : saida)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return saida;
}

bool Combina(const std::vector<std::string>& padroes, std::string_view nome) {
  if (kSemCaixa) {
    const std::string dobrado = Dobrar(nome);
    return std::any_of(padroes.begin(), padroes.end(),
                       [&](const std::string& p) { return plat::WildcardMatch(Dobrar(p), dobrado); });
  }
  return std::any_of(padroes.begin(), padroes.end(),
                     [&](const std::string& p) { return plat::WildcardMatch(p, nome); });
}

// A pattern names files of a folder, never another folder.
bool PadraoValido(const std::string& padrao) { return padrao.find_first_of("\\/:") == std::string::npos; }

void ConferirParametros(const TParametrosArvore& arvore, const std::vector<std::string>& padroes) {
  const TParametrosProcessamento& parametros = arvore.parametros;
  ConferirPasta(parametros.Dir);
  if (padroes.empty() || !std::all_of(padroes.begin(), padroes.end(), PadraoValido))
    throw TErro(umain::sfiltroinval.CurrentText);
  if (parametros.Localizar.empty()) throw TErro(umain::stextolocalizarinval.CurrentText);
  // A pattern or a replacement that cannot work fails here, before any
  // folder is taken, with the reason and where it lies in the text.
  if (parametros.Regex) {
    const TRegex regex(parametros.Localizar, !parametros.CaseSensitive);
    const TModeloSubstituicao modelo(parametros.Substituir, regex);
  }
}

std::string Causa(const char* passo, const std::string& pasta, plat::SystemError erro) {
  return std::string(passo) + " " + pasta + ": " + plat::Describe(erro) + " (" + std::to_string(erro.code) +
         ")";
}

struct TPasta {
  std::string caminho;
  // A file of it may be another name of a file elsewhere (a symbolic link,
  // several hard links, or not known): rewritten by one worker alone,
  // before the others start, so no file is rewritten twice.
  bool enredada = false;
  std::size_t arquivos = 0;  // of the run, when it was looked at
};

[[noreturn]] void Interrompida() { throw TErro(sysconst::saborterror.CurrentText, TTipoErro::Abortar); }

// Whether the name `caminho` still is the file `tomado`, as it was: not
// another file given its number once it was gone (another run may have
// replaced it meanwhile).
bool AindaO(const std::string& caminho, const plat::FileFacts& tomado) {
  std::optional<plat::FileFacts> agora = plat::FactsOfName(caminho);
  return agora && agora->id == tomado.id && agora->size == tomado.size && agora->modified == tomado.modified;
}

class TExecucao;

// One worker: its session, the folders it holds open, and what became of
// each file it prepared, told once the file is in place.
struct TTrabalho {
  struct TRelato {
    std::size_t preparados;
    std::string caminho;
    TResultadoReescrita resultado;
    std::string codificacao;
    std::size_t ocorrencias;
  };

  explicit TTrabalho(const TEscolhaCodificacao& escolha) : sessao(escolha) {}

  TSessaoReescrita sessao;
  std::vector<std::unique_ptr<plat::OpenedFolder>> abertas;
  std::string ultimaPasta;
  std::vector<TRelato> fila;
  std::size_t base = 0;
  // Rewritten through a name that may not be the file's only one.
  std::vector<std::string> enredados;
  bool guardarEnredados = false;
  std::size_t arquivosDaPasta = 0;  // of the folder being rewritten
  // A conclusion failed: what it had not put in place is dropped, and the
  // failure ends this worker without another attempt.
  bool commitFalhou = false;
};

class TExecucao {
 public:
  TExecucao(const TParametrosArvore& arvore, std::vector<std::string> padroes,
            TObservadorExecucao& observador, TModoArvore modo, const TExibirStatus& exibirStatus)
      : arvore_(arvore),
        parametros_(arvore.parametros),
        padroes_(std::move(padroes)),
        observador_(observador),
        modo_(modo),
        exibirStatus_(exibirStatus),
        escolha_{parametros_.Codificacao, observador.QuerCodificacao()} {
    opcoes_.SubstituirTodas = true;
    opcoes_.IgnorarCaixa = !parametros_.CaseSensitive;
    opcoes_.Regex = parametros_.Regex;
  }

  TResumoArvore Rodar() {
    std::vector<TPasta> pastas = Descobrir();
    resumo_.pastas = pastas.size();
    const std::size_t trabalhadores = EmParalelo() ? arvore_.trabalhadores : 1;
    pastasAbertas_ = std::clamp(plat::FoldersOpenAtOnce() / std::max<std::size_t>(trabalhadores, 1),
                                kPastasAbertasMinimo, kPastasAbertas);
    if (trabalhadores <= 1) {
      std::vector<const TPasta*> todas;
      for (const TPasta& pasta : pastas) todas.push_back(&pasta);
      Trabalhar(todas, false);
    } else {
      std::vector<const TPasta*> enredadas, livres;
      for (const TPasta& pasta : pastas) (pasta.enredada ? enredadas : livres).push_back(&pasta);
      if (!enredadas.empty()) Trabalhar(enredadas, true);
      if (!erro_ && !Parar() && !livres.empty()) {
        std::atomic<std::size_t> proxima{0};
        std::vector<std::thread> fios;
        const std::size_t n = std::min<std::size_t>(trabalhadores, livres.size());
        for (std::size_t i = 0; i < n; ++i) fios.emplace_back([&] { TrabalharFila(livres, proxima); });
        for (std::thread& fio : fios) fio.join();
      }
      if (!erro_ && !Parar() && !adiados_.empty()) TrabalharAdiados();
    }
    if (erro_) std::rethrow_exception(erro_);
    if (InterrupcaoPedida()) Interrompida();
    return resumo_;
  }

 private:
  bool ArquivoDaExecucao(std::string_view nome) const {
    // Left behind by a rewrite that was killed; never the user's file.
    if (plat::IsTemporaryName(std::string(nome))) return false;
    return Combina(padroes_, nome) && !Combina(arvore_.excluir, nome);
  }

  void NaoListada(const std::string& pasta, const std::string& causa) {
    std::lock_guard<std::mutex> trava(saida_);
    observador_.PastaNaoListada(pasta, causa);
  }

  // Folders shared out among workers: a folder alone is one worker's, and
  // the files it rewrote need not be looked at again for the others.
  bool EmParalelo() const {
    return arvore_.recursivo && arvore_.trabalhadores > 1 && modo_ == TModoArvore::Reescrever;
  }

  // Every folder of the run, in the walk's order (a folder before those
  // inside it, names in byte order), each once however it is reached.
  std::vector<TPasta> Descobrir() {
    std::vector<TPasta> pastas;
    plat::FileId raiz;
    const bool raizConhecida = plat::FolderIdentity(parametros_.Dir, raiz);
    std::set<std::pair<std::uint64_t, std::uint64_t>> vistas;
    if (raizConhecida && raiz.index != 0) vistas.insert({raiz.volume, raiz.index});
    std::vector<std::string> pilha{parametros_.Dir};
    // Which files have other names matters only where folders are shared
    // out among workers; a look at each file costs a call.
    const bool emParalelo = EmParalelo();
    auto detalhes = [&](std::string_view nome) { return emParalelo && ArquivoDaExecucao(nome); };
    while (!pilha.empty()) {
      TPasta pasta;
      pasta.caminho = std::move(pilha.back());
      pilha.pop_back();
      plat::SystemError erro;
      std::vector<plat::TreeEntry> entradas = plat::ListTree(pasta.caminho, detalhes, erro);
      if (erro) NaoListada(pasta.caminho, Causa("list", pasta.caminho, erro));
      std::vector<std::string> dentro;
      for (const plat::TreeEntry& entrada : entradas) {
        if (entrada.kind == plat::TreeKind::LinkToFolder) continue;
        if (entrada.kind == plat::TreeKind::Folder) {
          if (!arvore_.recursivo || Combina(arvore_.excluir, entrada.name)) continue;
          if (!arvore_.incluirVcs && PastaDeVersoes(entrada.name)) continue;
          if (entrada.id.index != 0) {
            // Mount points are where the device changes.
            if (arvore_.umSistemaArquivos && raizConhecida && entrada.id.volume != raiz.volume) continue;
            if (!vistas.insert({entrada.id.volume, entrada.id.index}).second) continue;
          }
          dentro.push_back(entrada.name);
          continue;
        }
        if (!ArquivoDaExecucao(entrada.name)) continue;
        ++total_;
        ++pasta.arquivos;
        if (entrada.link || entrada.links != 1) pasta.enredada = true;
      }
      std::sort(dentro.begin(), dentro.end(), std::greater<>());
      const std::string prefixo = IncluirBarra(pasta.caminho);
      for (std::string& nome : dentro) pilha.push_back(prefixo + nome);
      pastas.push_back(std::move(pasta));
    }
    return pastas;
  }

  bool Parar() const { return parar_.load() || InterrupcaoPedida(); }

  void Ocupada(const std::string& pasta) {
    std::lock_guard<std::mutex> trava(saida_);
    observador_.PastaOcupada(pasta);
  }
  void Aguardando() {
    std::lock_guard<std::mutex> trava(saida_);
    observador_.Aguardando();
  }

  // The status line back to idle after each file (the window's).
  void ExibirStatusOcioso() {
    if (!exibirStatus_) return;
    std::lock_guard<std::mutex> trava(saida_);
    exibirStatus_("");
  }

  void GuardarErro(std::exception_ptr erro) {
    std::lock_guard<std::mutex> trava(erroTrava_);
    if (!erro_) erro_ = erro;
    parar_ = true;
  }

  // Reports, under the output's lock, what the session has put in place.
  void Entregar(TTrabalho& trabalho, std::size_t placed) {
    trabalho.base += placed;
    std::size_t i = 0;
    std::lock_guard<std::mutex> trava(saida_);
    for (; i < trabalho.fila.size() && trabalho.fila[i].preparados <= trabalho.base; ++i) {
      TTrabalho::TRelato& relato = trabalho.fila[i];
      Relatar(relato.caminho, relato.resultado, relato.codificacao, relato.ocorrencias, false);
      if (trabalho.guardarEnredados && relato.resultado == TResultadoReescrita::Reescrito)
        trabalho.enredados.push_back(std::move(relato.caminho));
    }
    trabalho.fila.erase(trabalho.fila.begin(), trabalho.fila.begin() + static_cast<std::ptrdiff_t>(i));
  }

  // With the output's lock held.
  void Relatar(const std::string& caminho, TResultadoReescrita resultado, const std::string& codificacao,
               std::size_t ocorrencias, bool contado) {
    switch (resultado) {
      case TResultadoReescrita::Reescrito:
        (ocorrencias > 0 ? resumo_.reescritos : resumo_.semOcorrencias)++;
        resumo_.substituicoes += ocorrencias;
        if (contado)
          observador_.Contado(caminho, ocorrencias, codificacao);
        else
          observador_.Reescrito(caminho, codificacao);
        break;
      case TResultadoReescrita::Binario:
        ++resumo_.binarios;
        observador_.Binario(caminho);
        break;
      case TResultadoReescrita::NaoArquivoComum:
        ++resumo_.ignorados;
        observador_.Ignorado(caminho, TMotivoIgnorado::NaoArquivoComum);
        break;
      case TResultadoReescrita::JaReescrito:
        ++resumo_.ignorados;
        observador_.Ignorado(caminho, TMotivoIgnorado::JaReescrito);
        break;
      case TResultadoReescrita::LinkNaoConfiavel:
        ++resumo_.ignorados;
        observador_.Ignorado(caminho, TMotivoIgnorado::LinkNaoConfiavel);
        break;
      case TResultadoReescrita::SemEspaco:
      case TResultadoReescrita::Adiado: break;
    }
  }

  void Commit(TTrabalho& trabalho) {
    TSessaoReescrita::TCommit feito = trabalho.sessao.Commit();
    Entregar(trabalho, feito.placed);
    if (feito.erro) {
      // What was prepared is dropped: nothing is left to put in place.
      trabalho.commitFalhou = true;
      throw *feito.erro;
    }
  }

  // Puts the batch in place and lets every folder held go: the run's end
  // for this worker, or room for the next folders.
  void Fechar(TTrabalho& trabalho) {
    if (modo_ != TModoArvore::Reescrever) {
      trabalho.abertas.clear();
      return;
    }
    Commit(trabalho);
    if (!trabalho.ultimaPasta.empty()) trabalho.sessao.Close(trabalho.ultimaPasta);
    trabalho.abertas.clear();
  }

  void Trabalhar(const std::vector<const TPasta*>& pastas, bool enredadas) {
    TTrabalho trabalho(escolha_);
    trabalho.guardarEnredados = enredadas;
    try {
      for (std::size_t i = 0; i < pastas.size(); ++i) {
        if (Parar()) break;
        if (i % kPastasPorVez == 0) Antecipar(trabalho, pastas, i, i + kPastasPorVez);
        ProcessarPasta(trabalho, *pastas[i]);
      }
      Fechar(trabalho);
    } catch (...) {
      Falhou(trabalho);
      return;
    }
    // What was rewritten through those names is taken: another name of it
    // met by the workers that follow is passed over, as one session would.
    for (const std::string& caminho : trabalho.enredados) {
      plat::File arquivo = plat::File::OpenRead(caminho);
      std::optional<plat::FileFacts> fatos = arquivo.IsOpen() ? arquivo.Facts() : std::nullopt;
      if (fatos) tomados_.insert({{fatos->id.volume, fatos->id.index}, *fatos});
    }
  }

  void Antecipar(TTrabalho& trabalho, const std::vector<const TPasta*>& pastas, std::size_t de,
                 std::size_t ate) {
    // One folder is journalled as it goes, a name at a time.
    if (modo_ != TModoArvore::Reescrever || resumo_.pastas <= 1) return;
    std::vector<std::pair<std::string, std::size_t>> proximas;
    for (std::size_t i = de; i < std::min(ate, pastas.size()); ++i)
      if (pastas[i]->arquivos > 0) proximas.emplace_back(pastas[i]->caminho, pastas[i]->arquivos);
    trabalho.sessao.Antecipar(proximas, parametros_.Backup);
  }

  void TrabalharFila(const std::vector<const TPasta*>& pastas, std::atomic<std::size_t>& proxima) {
    auto proprio = std::make_unique<TTrabalho>(escolha_);
    TTrabalho& trabalho = *proprio;
    trabalho.sessao.AdiarLinks(true);
    try {
      for (;;) {
        const std::size_t inicio = proxima.fetch_add(kPastasPorVez);
        if (inicio >= pastas.size() || Parar()) break;
        const std::size_t fim = std::min(inicio + kPastasPorVez, pastas.size());
        Antecipar(trabalho, pastas, inicio, fim);
        for (std::size_t i = inicio; i < fim && !Parar(); ++i) ProcessarPasta(trabalho, *pastas[i]);
      }
      Fechar(trabalho);
    } catch (...) {
      Falhou(trabalho);
      return;
    }
    std::lock_guard<std::mutex> trava(saida_);
    paralelos_.push_back(std::move(proprio));
  }

  // Files reached through a link that appeared once the folders were
  // shared out (a folder judged to hold none): taken by one worker alone
  // once the others are done, knowing every file they took, so none waits
  // for a folder another holds and none is rewritten twice.
  void TrabalharAdiados() {
    TTrabalho trabalho(escolha_);
    for (const auto& outro : paralelos_) trabalho.sessao.HerdarVistos(outro->sessao);
    std::stable_sort(adiados_.begin(), adiados_.end(),
                     [](const TAdiado& a, const TAdiado& b) { return a.pasta < b.pasta; });
    try {
      std::string pasta;
      for (const TAdiado& adiado : adiados_) {
        if (Parar()) break;
        if (adiado.pasta != pasta) {
          pasta = adiado.pasta;
          if (trabalho.abertas.size() >= pastasAbertas_) Fechar(trabalho);
          auto aberta = std::make_unique<plat::OpenedFolder>(pasta);
          if (!aberta->IsOpen()) continue;
          trabalho.abertas.push_back(std::move(aberta));
          if (plat::SystemError erro = trabalho.sessao.Abrir(
                  pasta, [&] { Ocupada(pasta); }, [&] { Aguardando(); }))
            ErroAbrirArquivo(pasta, erro);
          trabalho.ultimaPasta = pasta;
        }
        Reescrever(trabalho, adiado.pasta, adiado.caminho, adiado.entrada);
      }
      Fechar(trabalho);
    } catch (...) {
      Falhou(trabalho);
    }
  }

  // The files before the failure are finished: they go in place before
  // its error ends the run; an error of theirs is the one reported.
  void Falhou(TTrabalho& trabalho) {
    std::exception_ptr erro = std::current_exception();
    if (modo_ == TModoArvore::Reescrever && !trabalho.commitFalhou) {
      try {
        Commit(trabalho);
      } catch (...) {
        erro = std::current_exception();
      }
    }
    GuardarErro(erro);
  }

  void ProcessarPasta(TTrabalho& trabalho, const TPasta& pasta) {
    // Opened once: listed and rewritten through that one handle, held
    // until its files are in place.
    auto aberta = std::make_unique<plat::OpenedFolder>(pasta.caminho);
    if (!aberta->IsOpen()) {
      const std::string motivo =
          aberta->Refused() ? "a link made by another user, not followed" : plat::Describe(aberta->Error());
      NaoListada(pasta.caminho,
                 "open " + pasta.caminho + ": " + motivo + " (" + std::to_string(aberta->Error().code) + ")");
      return;
    }
    const plat::OpenedFolder& handle = *aberta;
    trabalho.abertas.push_back(std::move(aberta));
    trabalho.arquivosDaPasta = pasta.arquivos;
    (void)handle;
    // The lock before the listing the files come from: a run working here
    // meanwhile could have its backups listed.
    plat::SystemError erroPasta;
    if (modo_ == TModoArvore::Reescrever) {
      erroPasta = trabalho.sessao.Abrir(
          pasta.caminho, [&] { Ocupada(pasta.caminho); }, [&] { Aguardando(); });
      trabalho.ultimaPasta = pasta.caminho;
    }
    // A file's identity tells it taken by an earlier worker: only where
    // there are several.
    plat::SystemError erro;
    const bool emParalelo = EmParalelo();
    std::vector<plat::TreeEntry> entradas = plat::ListTree(
        pasta.caminho, [&](std::string_view nome) { return emParalelo && ArquivoDaExecucao(nome); }, erro);
    if (erro) NaoListada(pasta.caminho, Causa("list", pasta.caminho, erro));
    const std::string prefixo = IncluirBarra(pasta.caminho);
    bool primeiro = true;
    for (const plat::TreeEntry& entrada : entradas) {
      if (entrada.kind == plat::TreeKind::Folder || entrada.kind == plat::TreeKind::LinkToFolder) continue;
      if (!ArquivoDaExecucao(entrada.name)) continue;
      // A folder the run could not take (its lock, its journal) is never
      // written in: its first file fails with it.
      if (primeiro && erroPasta) ErroAbrirArquivo(pasta.caminho, erroPasta);
      primeiro = false;
      if (Parar()) break;
      const std::string caminho = prefixo + entrada.name;
      {
        std::lock_guard<std::mutex> trava(saida_);
        std::size_t indice = indice_++;
        observador_.Iniciado(caminho, indice, std::max(total_, indice + 1));
        if (exibirStatus_) exibirStatus_(Formatar(umain::sprocessando, {caminho}));
      }
      try {
        switch (modo_) {
          case TModoArvore::Contar: Contar(trabalho, caminho); break;
          case TModoArvore::Prever: Prever(trabalho, caminho); break;
          case TModoArvore::Reescrever: Reescrever(trabalho, pasta.caminho, caminho, entrada); break;
        }
      } catch (...) {
        ExibirStatusOcioso();
        throw;
      }
      ExibirStatusOcioso();
    }
    if (modo_ == TModoArvore::Reescrever && trabalho.abertas.size() >= pastasAbertas_) Fechar(trabalho);
    if (modo_ != TModoArvore::Reescrever) trabalho.abertas.clear();
  }

  void Contar(TTrabalho& trabalho, const std::string& caminho) {
    auto [resultado, ocorrencias] =
        trabalho.sessao.Contar(caminho, parametros_.Localizar, parametros_.Substituir, opcoes_);
    std::lock_guard<std::mutex> trava(saida_);
    Relatar(caminho, resultado, trabalho.sessao.Codificacao(), ocorrencias, true);
  }

  class TSaidaObservador final : public TSaidaPrevia {
   public:
    explicit TSaidaObservador(TObservadorExecucao& observador) : observador_(observador) {}
    void Arquivo(const std::string& caminho) override { observador_.PreviaArquivo(caminho, std::string()); }
    void Trecho(const TTrecho& trecho) override { observador_.PreviaTrecho(trecho); }

   private:
    TObservadorExecucao& observador_;
  };

  void Prever(TTrabalho& trabalho, const std::string& caminho) {
    // One worker: the lines of a file come out together, in order.
    std::lock_guard<std::mutex> trava(saida_);
    TSaidaObservador saida(observador_);
    TPrevia previa = PreverArquivo(trabalho.sessao, caminho, parametros_.Localizar, parametros_.Substituir,
                                   opcoes_, saida);
    switch (previa.resultado) {
      case TResultadoReescrita::Reescrito:
        (previa.ocorrencias > 0 ? resumo_.reescritos : resumo_.semOcorrencias)++;
        resumo_.substituicoes += previa.ocorrencias;
        break;
      default: Relatar(caminho, previa.resultado, previa.codificacao, 0, true); break;
    }
  }

  void Reescrever(TTrabalho& trabalho, const std::string& pasta, const std::string& caminho,
                  const plat::TreeEntry& entrada) {
    TSessaoReescrita& sessao = trabalho.sessao;
    // A prepared file that changes a name this one reads or changes goes
    // in place first, as it would have one file at a time.
    if (sessao.CommitAntes(caminho, parametros_.Backup)) Commit(trabalho);
    // Taken as it was listed; by its turn the name may hold another file
    // (a backup made under it meanwhile), which is not.
    auto tomado = tomados_.find({entrada.id.volume, entrada.id.index});
    if (entrada.id.index != 0 && tomado != tomados_.end() && AindaO(caminho, tomado->second)) {
      trabalho.fila.push_back(
          {trabalho.base + sessao.Pending(), caminho, TResultadoReescrita::JaReescrito, std::string(), 0});
      return;
    }
    TResultadoReescrita resultado = sessao.Reescrever(caminho, parametros_.Localizar, parametros_.Substituir,
                                                      opcoes_, parametros_.Backup, true);
    if (resultado == TResultadoReescrita::SemEspaco) {
      // The disk is full: what is prepared goes in place, the room held for
      // reuse is given back, and the file is tried once more.
      Commit(trabalho);
      sessao.LiberarEspaco();
      resultado = sessao.Reescrever(caminho, parametros_.Localizar, parametros_.Substituir, opcoes_,
                                    parametros_.Backup);
    }
    if (resultado == TResultadoReescrita::Adiado) {
      std::lock_guard<std::mutex> trava(saida_);
      adiados_.push_back({pasta, caminho, entrada});
      return;
    }
    const std::size_t ocorrencias = resultado == TResultadoReescrita::Reescrito ? sessao.Ocorrencias() : 0;
    trabalho.fila.push_back(
        {trabalho.base + sessao.Pending(), caminho, resultado, sessao.Codificacao(), ocorrencias});
    // With backups the old files stay, as backups: nothing to serve the
    // next batch, and a batch put in place sooner costs one more flush.
    if (sessao.BatchFull() ||
        (!parametros_.Backup && sessao.Pending() >= std::max(kArquivosPorLote, trabalho.arquivosDaPasta)))
      Commit(trabalho);
  }

  const TParametrosArvore& arvore_;
  const TParametrosProcessamento& parametros_;
  const std::vector<std::string> padroes_;
  TObservadorExecucao& observador_;
  const TModoArvore modo_;
  const TExibirStatus& exibirStatus_;
  const TEscolhaCodificacao escolha_;
  TOpcoesSubstituicao opcoes_;

  std::mutex saida_;  // every call of the observer, and the summary
  TResumoArvore resumo_;
  std::size_t indice_ = 0;
  std::size_t pastasAbertas_ = kPastasAbertas;  // by each worker before its batch goes in place
  std::size_t total_ = 0;
  // Files already rewritten under another name; read-only once the
  // workers run in parallel.
  std::map<std::pair<std::uint64_t, std::uint64_t>, plat::FileFacts> tomados_;
  // Files put off by the parallel workers, and those workers once done.
  struct TAdiado {
    std::string pasta;
    std::string caminho;
    plat::TreeEntry entrada;
  };
  std::vector<TAdiado> adiados_;
  std::vector<std::unique_ptr<TTrabalho>> paralelos_;
  std::atomic<bool> parar_{false};
  std::mutex erroTrava_;
  std::exception_ptr erro_;
};

}  // namespace

std::optional<TResumoArvore> ExecutarArvore(const TParametrosArvore& parametros, const TConfirmar& Confirmar,
                                            TObservadorExecucao& observador, TModoArvore modo,
                                            const TExibirStatus& ExibirStatus) {
  const std::string& filtro = parametros.parametros.Filtro;
  std::vector<std::string> padroes =
      parametros.umPadrao ? std::vector<std::string>{filtro} : PadroesDoFiltro(filtro);
  if (parametros.umPadrao && filtro.empty()) padroes.clear();
  ConferirParametros(parametros, padroes);
  if (modo == TModoArvore::Reescrever && parametros.parametros.Substituir.empty() &&
      !Confirmar(umain::sconfsubsituirvazio.CurrentText))
    return std::nullopt;
  TExecucao execucao(parametros, std::move(padroes), observador, modo, ExibirStatus);
  return execucao.Rodar();
}
