#include "cli/executar.h"

#include <cstddef>
#include <new>
#include <optional>
#include <string_view>

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "catalogs/utf8.h"
#include "cli/argumentos.h"
#include "cli/previa_saida.h"
#include "cli/terminal.h"
#include "engine/execucao/arvore.h"
#include "engine/execucao/interrupcao.h"
#include "shell/error_text.h"
#include "shell/version.h"

namespace {

using cli::TEscrita;
using cli::TFluxo;

// The interruption's reason when the output failed; signals are positive.
constexpr int kSaidaPerdida = -1;
TEscrita saidaPerdida = TEscrita::Escrita;
bool erroContado = false;  // the run ended with an error it told of

// Output that cannot be written any more (a reader that has gone, a full
// disk) stops the run at the next file boundary, as Ctrl+C does: going on
// would rewrite files whose report nobody gets.
void Enviar(TFluxo fluxo, const std::string& texto) {
  TEscrita escrita = cli::Escrever(fluxo, texto);
  if (escrita == TEscrita::Escrita) return;
  if (saidaPerdida == TEscrita::Escrita) saidaPerdida = escrita;
  PedirInterrupcao(kSaidaPerdida);
}

// One line on the terminal, rewritten in place. Kept within the terminal's
// width: a wrapped line could not be rewritten.
class TProgresso {
 public:
  explicit TProgresso(bool ativo) : ativo_(ativo), largura_(ativo ? cli::LarguraTerminal() : 80) {}

  void Mostrar(std::string linha) {
    if (!ativo_) return;
    std::size_t limite = largura_ > 1 ? static_cast<std::size_t>(largura_ - 1) : 1;
    std::string texto = "\r";
    if (Utf8Length(linha) > limite) {
      texto += "\xE2\x80\xA6";
      texto += Utf8Tail(linha, limite - 1);
    } else {
      texto += linha;
    }
    std::size_t colunas = Utf8Length(texto) - 1;
    if (colunas < mostradas_) texto.append(mostradas_ - colunas, ' ');
    Enviar(TFluxo::Saida, texto);
    mostradas_ = colunas;
  }

  void Limpar() {
    if (!ativo_ || mostradas_ == 0) return;
    std::string texto(mostradas_ + 2, ' ');
    texto.front() = texto.back() = '\r';
    Enviar(TFluxo::Saida, texto);
    mostradas_ = 0;
  }

 private:
  bool ativo_;
  int largura_;
  std::size_t mostradas_ = 0;
};

bool Perguntar(const std::string& pergunta, bool sim) {
  if (sim) return true;
  // Nobody to answer: a script must say --yes to delete text.
  if (!cli::EntradaEhTerminal()) return false;
  Enviar(TFluxo::Erro, pergunta + zreplacecli::ssimnao.CurrentText);
  std::string resposta;
  if (!cli::LerLinha(resposta)) return false;
  std::size_t letra = resposta.find_first_not_of(" \t");
  return letra != std::string::npos &&
         std::string_view("sSyY").find(resposta[letra]) != std::string_view::npos;
}

void Linha(TFluxo fluxo, const std::string& texto) { Enviar(fluxo, texto + "\n"); }

// What the run tells of each file, on the terminal and in --verbose and
// --dry-run lines.
class TRelatorio final : public TObservadorExecucao {
 public:
  TRelatorio(const TLinhaDeComando& linha, TProgresso& progresso, bool terminal)
      : linha_(linha), progresso_(progresso), terminal_(terminal), cor_(cli::UsarCor(terminal)) {}

  void PreviaArquivo(const std::string& caminho, const std::string&) override {
    progresso_.Limpar();
    Enviar(TFluxo::Saida, cli::CabecalhoPrevia(caminho, cor_));
  }
  void PreviaTrecho(const TTrecho& trecho) override {
    progresso_.Limpar();
    Enviar(TFluxo::Saida, cli::FormatarPrevia(trecho, cor_));
  }

  void Iniciado(const std::string& caminho, std::size_t indice, std::size_t total) override {
    progresso_.Mostrar(Formatar(zreplacecli::sprogresso, {std::to_string(indice), std::to_string(total),
                                                          Formatar(umain::sprocessando, {caminho})}));
  }
  void Reescrito(const std::string& caminho, const std::string& codificacao) override {
    ++texto_;
    Detalhe(Formatar(zreplacecli::scodificacao, {Formatar(zreplacecli::sregravado, {caminho}), codificacao}));
  }
  void Binario(const std::string& caminho) override {
    ++binarios_;
    if (linha_.simulacao || linha_.previa)
      Sempre(Formatar(zreplacecli::sbinariosimulacao, {caminho}));
    else
      Detalhe(Formatar(zreplacecli::sbinario, {caminho}));
  }
  void Ignorado(const std::string& caminho, TMotivoIgnorado motivo) override {
    const TNamedText& texto = motivo == TMotivoIgnorado::JaReescrito        ? zreplacecli::soutronome
                              : motivo == TMotivoIgnorado::LinkNaoConfiavel ? zreplacecli::slinkalheio
                                                                            : zreplacecli::snaoarquivo;
    if (linha_.simulacao || linha_.previa)
      Sempre(Formatar(texto, {caminho}));
    else
      Detalhe(Formatar(texto, {caminho}));
  }
  void Contado(const std::string& caminho, std::size_t ocorrencias, const std::string& codificacao) override {
    ++texto_;
    ocorrencias_ += ocorrencias;
    Sempre(
        Formatar(zreplacecli::scodificacao,
                 {Formatar(zreplacecli::socorrencias, {caminho, std::to_string(ocorrencias)}), codificacao}));
  }
  bool QuerCodificacao() const override { return linha_.detalhado || linha_.simulacao; }

  // The closing summary of a run over a tree: totals of a dry run or a
  // preview always, of a rewrite on a terminal or with --verbose.
  void ResumoArvore(const TResumoArvore& resumo, bool terminal) {
    progresso_.Limpar();
    auto n = [](std::size_t valor) { return std::to_string(valor); };
    if (linha_.simulacao || linha_.previa) {
      Linha(TFluxo::Saida, Formatar(zreplacecli::stotalarvore,
                                    {n(resumo.substituicoes), n(resumo.reescritos + resumo.semOcorrencias),
                                     n(resumo.semOcorrencias), n(resumo.binarios), n(resumo.pastas)}));
    } else if (terminal || linha_.detalhado) {
      Linha(TFluxo::Saida, Formatar(zreplacecli::sresumoarvore,
                                    {n(resumo.reescritos), n(resumo.substituicoes), n(resumo.semOcorrencias),
                                     n(resumo.binarios), n(resumo.ignorados), n(resumo.pastas)}));
    }
  }

  // One run per folder: this one waits for the other, saying so on a
  // terminal, or with --no-wait refuses.
  void PastaOcupada(const std::string& pasta) override {
    if (linha_.semEspera) throw TErro(Formatar(zreplacecli::spastaocupada, {pasta}));
    if (terminal_) {
      progresso_.Limpar();
      Linha(TFluxo::Erro, Formatar(zreplacecli::saguardando, {pasta}));
    }
  }

  // A folder the tool cannot list is an error here, with its reason: a
  // script must not take "nothing rewritten" for success.
  void PastaNaoListada(const std::string& pasta, const std::string& causa) override {
    throw TErro(Formatar(zreplacecli::spastanaolistada, {pasta}), TTipoErro::Geral, causa);
  }

  void Resumo(bool terminal) {
    progresso_.Limpar();
    if (linha_.simulacao) {
      Linha(TFluxo::Saida,
            Formatar(zreplacecli::stotalsimulacao,
                     {std::to_string(ocorrencias_), std::to_string(texto_), std::to_string(binarios_)}));
    } else if (terminal) {
      Linha(TFluxo::Saida,
            Formatar(zreplacecli::sresumo, {std::to_string(texto_), std::to_string(binarios_)}));
    }
  }

 private:
  void Sempre(const std::string& texto) {
    progresso_.Limpar();
    Linha(TFluxo::Saida, texto);
  }
  void Detalhe(const std::string& texto) {
    if (linha_.detalhado) Sempre(texto);
  }

  const TLinhaDeComando& linha_;
  TProgresso& progresso_;
  bool terminal_;
  bool cor_;
  std::size_t texto_ = 0, binarios_ = 0, ocorrencias_ = 0;
};

int Executar(const TLinhaDeComando& linha, TProgresso& progresso, bool terminal) {
  TRelatorio relatorio(linha, progresso, terminal);
  auto perguntar = [&](const std::string& q) { return Perguntar(q, linha.sim); };
  TParametrosArvore arvore = linha.arvore;
  arvore.parametros = linha.parametros;
  arvore.umPadrao = !UsaArvore(linha);
  const TModoArvore modo = linha.previa      ? TModoArvore::Prever
                           : linha.simulacao ? TModoArvore::Contar
                                             : TModoArvore::Reescrever;
  std::optional<TResumoArvore> resumo = ExecutarArvore(arvore, perguntar, relatorio, modo);
  if (!resumo) return kRecusado;
  // A folder's run keeps the summary it always had; a tree's counts folders.
  if (UsaArvore(linha))
    relatorio.ResumoArvore(*resumo, terminal);
  else
    relatorio.Resumo(terminal);
  return kConcluido;
}

int Rodar(const std::vector<std::string>& argumentos) {
  TLinhaDeComando linha = LerLinhaDeComando(argumentos);
  if (linha.ajuda) {
    // Applying the catalogs at start-up strips every text's last line break,
    // this one's too; the usage still ends its last line.
    std::string uso = zreplacecli::suso.CurrentText;
    if (!uso.ends_with('\n')) uso += '\n';
    Enviar(TFluxo::Saida, uso);
    return kConcluido;
  }
  if (linha.versao) {
    Enviar(TFluxo::Saida, "zreplace-cli " ZR_FILE_VERSION_TEXT "\n");
    return kConcluido;
  }
  if (!linha.erro.empty()) {
    Enviar(TFluxo::Erro, linha.erro + "\n" + zreplacecli::sconsulteajuda.CurrentText + "\n");
    return kUsoIncorreto;
  }
  bool terminal = cli::SaidaEhTerminal();
  TProgresso progresso(terminal);
  std::string mensagem, causa, caminho;
  try {
    return Executar(linha, progresso, terminal);
  } catch (const TErro& erro) {
    if (erro.Tipo() == TTipoErro::Abortar) {
      progresso.Limpar();
      return kErro;
    }
    mensagem = erro.Mensagem();
    causa = erro.Detalhe();
    caminho = erro.Caminho();
  } catch (const std::bad_alloc&) {
    mensagem = sysconst::soutofmemory.CurrentText;
  } catch (const std::exception& erro) {
    mensagem = erro.what();
  }
  progresso.Limpar();
  // A read or a write error does not name its file in the window's words;
  // a terminal user still needs to know which file it was.
  if (!caminho.empty() && mensagem.find(caminho) == std::string::npos)
    mensagem = Formatar(zreplacecli::serronoarquivo, {mensagem, caminho});
  erroContado = true;
  Linha(TFluxo::Erro, shell::ReportMessage(mensagem));
  // The message is the window's; why the system refused comes after it.
  if (linha.detalhado && !causa.empty()) Linha(TFluxo::Erro, Formatar(zreplacecli::scausa, {causa}));
  return kErro;
}

}  // namespace

int ExecutarCli(const std::vector<std::string>& argumentos) {
  int codigo = Rodar(argumentos);
  int motivo = MotivoDaInterrupcao();
  // An error told is what the run ended with, even when a stop was asked.
  if (motivo == 0 || erroContado) return codigo;
  if (motivo != kSaidaPerdida) return 128 + motivo;  // a signal's number
  // A reader that has gone wanted no more; a full disk is worth telling.
  if (saidaPerdida == TEscrita::Falhou)
    Linha(TFluxo::Erro, shell::ReportMessage(rtlconsts::swriteerror.CurrentText));
  return kErro;
}
