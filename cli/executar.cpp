#include "cli/executar.h"

#include <cstddef>
#include <new>
#include <optional>
#include <string_view>

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "catalogs/utf8.h"
#include "cli/argumentos.h"
#include "cli/terminal.h"
#include "engine/execucao/processar_etapas.h"
#include "engine/execucao/reescrever.h"
#include "shell/error_text.h"
#include "shell/version.h"

namespace {

using cli::Escrever;
using cli::Fluxo;

// One line on the terminal, rewritten in place. Kept within the terminal's
// width: a wrapped line could not be rewritten.
class Progresso {
 public:
  explicit Progresso(bool ativo) : ativo_(ativo), largura_(ativo ? cli::LarguraTerminal() : 80) {}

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
    Escrever(Fluxo::Saida, texto);
    mostradas_ = colunas;
  }

  void Limpar() {
    if (!ativo_ || mostradas_ == 0) return;
    std::string texto(mostradas_ + 2, ' ');
    texto.front() = texto.back() = '\r';
    Escrever(Fluxo::Saida, texto);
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
  Escrever(Fluxo::Erro, pergunta + zreplacecli::ssimnao.CurrentText);
  std::string resposta;
  if (!cli::LerLinha(resposta)) return false;
  std::size_t letra = resposta.find_first_not_of(" \t");
  return letra != std::string::npos &&
         std::string_view("sSyY").find(resposta[letra]) != std::string_view::npos;
}

void Linha(Fluxo fluxo, const std::string& texto) { Escrever(fluxo, texto + "\n"); }

int Executar(const TLinhaDeComando& linha, Progresso& progresso, bool terminal) {
  const TParametrosProcessamento& p = linha.parametros;
  ConferirParametros(p);
  // A dry run deletes nothing, so there is nothing to confirm.
  if (!linha.simulacao &&
      !ConfirmarSubstituicaoVazia(p, [&](const std::string& q) { return Perguntar(q, linha.sim); }))
    return kRecusado;

  std::vector<std::string> nomes = ListarArquivos(p);
  TSessaoReescrita sessao;
  const std::string total = std::to_string(nomes.size());
  std::size_t texto = 0, binarios = 0, ocorrencias = 0;
  for (std::size_t i = 0; i < nomes.size(); ++i) {
    const std::string feitos = std::to_string(i);
    auto status = [&](const std::string& mensagem) {
      if (!mensagem.empty()) progresso.Mostrar(Formatar(zreplacecli::sprogresso, {feitos, total, mensagem}));
    };
    std::string caminho = CaminhoArquivo(p, nomes[i]);
    if (linha.simulacao) {
      status(Formatar(umain::sprocessando, {caminho}));
      std::optional<std::size_t> quantas = ContarOcorrencias(p, nomes[i]);
      progresso.Limpar();
      if (quantas) {
        ++texto;
        ocorrencias += *quantas;
        Linha(Fluxo::Saida, Formatar(zreplacecli::socorrencias, {caminho, std::to_string(*quantas)}));
      } else {
        ++binarios;
        Linha(Fluxo::Saida, Formatar(zreplacecli::sbinariosimulacao, {caminho}));
      }
      continue;
    }
    TResultadoArquivo resultado = ProcessarArquivoComResultado(p, nomes[i], status);
    bool binario = resultado == TResultadoArquivo::Binario;
    ++(binario ? binarios : texto);
    if (linha.detalhado) {
      progresso.Limpar();
      Linha(Fluxo::Saida, Formatar(binario ? zreplacecli::sbinario : zreplacecli::sregravado, {caminho}));
    }
  }
  progresso.Limpar();
  if (linha.simulacao) {
    Linha(Fluxo::Saida,
          Formatar(zreplacecli::stotalsimulacao,
                   {std::to_string(ocorrencias), std::to_string(texto), std::to_string(binarios)}));
  } else if (terminal) {
    Linha(Fluxo::Saida, Formatar(zreplacecli::sresumo, {std::to_string(texto), std::to_string(binarios)}));
  }
  return kConcluido;
}

}  // namespace

int ExecutarCli(const std::vector<std::string>& argumentos) {
  TLinhaDeComando linha = LerLinhaDeComando(argumentos);
  if (linha.ajuda) {
    Escrever(Fluxo::Saida, zreplacecli::suso.CurrentText);
    return kConcluido;
  }
  if (linha.versao) {
    Escrever(Fluxo::Saida, "zreplace-cli " ZR_FILE_VERSION_TEXT "\n");
    return kConcluido;
  }
  if (!linha.erro.empty()) {
    Escrever(Fluxo::Erro, linha.erro + "\n" + zreplacecli::sconsulteajuda.CurrentText + "\n");
    return kUsoIncorreto;
  }
  bool terminal = cli::SaidaEhTerminal();
  Progresso progresso(terminal);
  std::string mensagem;
  try {
    return Executar(linha, progresso, terminal);
  } catch (const Erro& erro) {
    if (erro.Tipo() == TipoErro::Abortar) return kErro;
    mensagem = erro.Mensagem();
  } catch (const std::bad_alloc&) {
    mensagem = sysconst::soutofmemory.CurrentText;
  } catch (const std::exception& erro) {
    mensagem = erro.what();
  }
  progresso.Limpar();
  Linha(Fluxo::Erro, shell::ReportMessage(mensagem));
  return kErro;
}
