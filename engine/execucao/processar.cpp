#include "engine/execucao/processar.h"

#include <vector>

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "engine/execucao/arquivos.h"
#include "engine/execucao/interrupcao.h"
#include "engine/execucao/reescrever.h"
#include "platform/files.h"
#include "platform/opened_folder.h"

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
  std::string origem;
  if (causa)
    origem = "stat " + pasta + ": " + plat::Describe(causa) + " (" + std::to_string(causa.code) + ")";
  throw TErro(Formatar(umain::sdirnaoexiste, {pasta}), TTipoErro::Geral, origem);
}

namespace {

// The walk joins every name to Dir, so a filter reaching into another folder
// (or drive) would list one folder and rewrite same-named files of another.
bool FiltroValido(const std::string& filtro) {
  return !filtro.empty() && filtro.find_first_of("\\/:") == std::string::npos;
}

void ConferirParametros(const TParametrosProcessamento& parametros) {
  ConferirPasta(parametros.Dir);
  if (!FiltroValido(parametros.Filtro)) throw TErro(umain::sfiltroinval.CurrentText);
  if (parametros.Localizar.empty()) throw TErro(umain::stextolocalizarinval.CurrentText);
}

// The names of the files the run rewrites, in the listing's order: the whole
// listing is taken before any file is touched, so files made by the run
// (backups, temporary files) never join it.
std::vector<std::string> ListarArquivos(const TParametrosProcessamento& parametros,
                                        const plat::OpenedFolder& pasta, TObservadorExecucao& observador) {
  std::vector<std::string> nomes;
  if (!pasta.IsOpen()) {
    const std::string motivo =
        pasta.Refused() ? "a link made by another user, not followed" : plat::Describe(pasta.Error());
    observador.PastaNaoListada(parametros.Dir, "open " + parametros.Dir + ": " + motivo + " (" +
                                                   std::to_string(pasta.Error().code) + ")");
    return nomes;
  }
  plat::SystemError erro;
  std::vector<plat::DirEntry> entradas =
      plat::ListFolder(IncluirBarra(parametros.Dir) + parametros.Filtro, &erro);
  if (erro)
    observador.PastaNaoListada(parametros.Dir, "list " + parametros.Dir + ": " + plat::Describe(erro) + " (" +
                                                   std::to_string(erro.code) + ")");
  for (plat::DirEntry& entrada : entradas) {
    if ((entrada.attributes & (plat::kAttrDirectory | plat::kAttrVolume)) != 0) continue;
    // Left behind by a rewrite that was killed; never the user's file.
    if (plat::IsTemporaryName(entrada.name)) continue;
    nomes.push_back(std::move(entrada.name));
  }
  return nomes;
}

TOpcoesSubstituicao OpcoesDe(const TParametrosProcessamento& parametros) {
  TOpcoesSubstituicao opcoes;
  opcoes.SubstituirTodas = true;
  opcoes.IgnorarCaixa = !parametros.CaseSensitive;
  return opcoes;
}

// What became of each file, told once every file prepared before it is in
// place, so the host hears of files in the listing's order and hears
// "rewritten" only of what is durably so.
class TRelatos {
 public:
  explicit TRelatos(TObservadorExecucao& observador) : observador_(observador) {}

  // `preparados`: the session's files that must be in place first.
  void Anotar(std::size_t preparados, const std::string& caminho, TResultadoReescrita resultado,
              const std::string& codificacao) {
    fila_.push_back({preparados, caminho, resultado, codificacao});
  }
  // The session has put `concluidos` more files in place.
  void Entregar(std::size_t concluidos) {
    base_ += concluidos;
    std::size_t i = 0;
    for (; i < fila_.size() && fila_[i].preparados <= base_; ++i) {
      const TRelato& relato = fila_[i];
      switch (relato.resultado) {
        case TResultadoReescrita::Reescrito: observador_.Reescrito(relato.caminho, relato.codificacao); break;
        case TResultadoReescrita::Binario: observador_.Binario(relato.caminho); break;
        case TResultadoReescrita::NaoArquivoComum:
          observador_.Ignorado(relato.caminho, TMotivoIgnorado::NaoArquivoComum);
          break;
        case TResultadoReescrita::JaReescrito:
          observador_.Ignorado(relato.caminho, TMotivoIgnorado::JaReescrito);
          break;
        case TResultadoReescrita::LinkNaoConfiavel:
          observador_.Ignorado(relato.caminho, TMotivoIgnorado::LinkNaoConfiavel);
          break;
        case TResultadoReescrita::SemEspaco: break;
      }
    }
    fila_.erase(fila_.begin(), fila_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::size_t Base() const { return base_; }

 private:
  struct TRelato {
    std::size_t preparados;
    std::string caminho;
    TResultadoReescrita resultado;
    std::string codificacao;
  };
  TObservadorExecucao& observador_;
  std::vector<TRelato> fila_;
  std::size_t base_ = 0;  // files the session has put in place so far
};

// A stop asked from outside ends the run as the user's Abort would: silently.
[[noreturn]] void Interrompida() { throw TErro(sysconst::saborterror.CurrentText, TTipoErro::Abortar); }

void Concluir(TSessaoReescrita& sessao, TRelatos& relatos) {
  TSessaoReescrita::TConclusao feito = sessao.Concluir();
  relatos.Entregar(feito.concluidos);
  if (feito.erro) throw *feito.erro;
}

void Reescrever(const TParametrosProcessamento& parametros, const plat::OpenedFolder& pasta,
                const TExibirStatus& ExibirStatus, TObservadorExecucao& observador) {
  const TOpcoesSubstituicao opcoes = OpcoesDe(parametros);
  TSessaoReescrita sessao({parametros.Codificacao, observador.QuerCodificacao()});
  TRelatos relatos(observador);
  // The folder is taken before it is looked at: a run still working in it
  // is waited for, and what a killed run left is removed, so the listing
  // is the one this run's turn finds, backups of the run before included.
  plat::SystemError erroPasta;
  if (pasta.IsOpen())
    erroPasta = sessao.Abrir(parametros.Dir, [&] { observador.PastaOcupada(parametros.Dir); });
  const std::vector<std::string> nomes = ListarArquivos(parametros, pasta, observador);
  if (erroPasta && !nomes.empty()) ErroAbrirArquivo(parametros.Dir, erroPasta);
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    // Between two files: what is prepared goes in place, then the run stops.
    if (InterrupcaoPedida()) {
      Concluir(sessao, relatos);
      sessao.Encerrar(parametros.Dir);
      Interrompida();
    }
    const std::string caminho = IncluirBarra(parametros.Dir) + nomes[i];
    observador.Iniciado(caminho, i, nomes.size());
    ExibirStatus(Formatar(umain::sprocessando, {caminho}));
    try {
      // A prepared file that changes a name this one reads or changes goes
      // in place first, as it would have one file at a time.
      if (sessao.PrecisaConcluir(caminho, parametros.Backup)) Concluir(sessao, relatos);
      TResultadoReescrita resultado = sessao.Reescrever(caminho, parametros.Localizar, parametros.Substituir,
                                                        opcoes, parametros.Backup, true);
      if (resultado == TResultadoReescrita::SemEspaco) {
        // The disk is full: what is prepared goes in place, the room held
        // for reuse is given back, and the file is tried once more.
        Concluir(sessao, relatos);
        sessao.LiberarEspaco();
        resultado = sessao.Reescrever(caminho, parametros.Localizar, parametros.Substituir, opcoes,
                                      parametros.Backup);
      }
      relatos.Anotar(relatos.Base() + sessao.Preparados(), caminho, resultado, sessao.Codificacao());
    } catch (...) {
      ExibirStatus("");
      // The files before this one are finished: they, and a backup this
      // one made, go in place before its error ends the run. An error of
      // theirs is the one reported.
      Concluir(sessao, relatos);
      throw;
    }
    ExibirStatus("");
    if (sessao.LoteCheio()) Concluir(sessao, relatos);
  }
  Concluir(sessao, relatos);
  sessao.Encerrar(parametros.Dir);
}

void Contar(const TParametrosProcessamento& parametros, const std::vector<std::string>& nomes,
            TObservadorExecucao& observador) {
  const TOpcoesSubstituicao opcoes = OpcoesDe(parametros);
  TSessaoReescrita sessao({parametros.Codificacao, observador.QuerCodificacao()});
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    if (InterrupcaoPedida()) Interrompida();
    const std::string caminho = IncluirBarra(parametros.Dir) + nomes[i];
    observador.Iniciado(caminho, i, nomes.size());
    auto [resultado, ocorrencias] =
        sessao.Contar(caminho, parametros.Localizar, parametros.Substituir, opcoes);
    switch (resultado) {
      case TResultadoReescrita::Reescrito:
        observador.Contado(caminho, ocorrencias, sessao.Codificacao());
        break;
      case TResultadoReescrita::Binario: observador.Binario(caminho); break;
      case TResultadoReescrita::NaoArquivoComum:
        observador.Ignorado(caminho, TMotivoIgnorado::NaoArquivoComum);
        break;
      case TResultadoReescrita::JaReescrito:
        observador.Ignorado(caminho, TMotivoIgnorado::JaReescrito);
        break;
      case TResultadoReescrita::LinkNaoConfiavel:
        observador.Ignorado(caminho, TMotivoIgnorado::LinkNaoConfiavel);
        break;
      case TResultadoReescrita::SemEspaco: break;
    }
  }
}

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
  ConferirParametros(parametros);
  if (modo == TModoExecucao::Contar) {
    const plat::OpenedFolder pasta(parametros.Dir);
    Contar(parametros, ListarArquivos(parametros, pasta, observador), observador);
    return true;
  }
  if (parametros.Substituir.empty() && !Confirmar(umain::sconfsubsituirvazio.CurrentText)) return false;
  // Opened once, listed and rewritten through that one handle.
  const plat::OpenedFolder pasta(parametros.Dir);
  Reescrever(parametros, pasta, ExibirStatus, observador);
  return true;
}

void Processar(const TParametrosProcessamento& parametros, const TConfirmar& Confirmar,
               const TExibirStatus& ExibirStatus) {
  TObservadorNulo nulo;
  Executar(parametros, Confirmar, ExibirStatus, nulo);
}
