// One replace run over the files of a folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/texto/codificacao.h"

struct TParametrosProcessamento {
  std::string Dir;
  std::string Filtro;
  std::string Localizar;
  std::string Substituir;
  bool Backup = false;
  bool CaseSensitive = false;
  // Localizar is a regular expression matched within each line, Substituir
  // a template of its groups ($1, ${name}); the command-line tool's --regex.
  bool Regex = false;
  // Each file's own encoding unless the command line says otherwise.
  TPedidoCodificacao Codificacao = TPedidoCodificacao::Automatica;
};

// Asks a yes/no question; true only for Yes.
using TConfirmar = std::function<bool(const std::string& pergunta)>;
// Shows a text in the status line; the empty text puts it back to idle.
using TExibirStatus = std::function<void(const std::string& texto)>;

// Why a listed file was passed over.
enum class TMotivoIgnorado {
  NaoArquivoComum,   // a pipe, socket or device
  JaReescrito,       // another name of a file the run already took
  LinkNaoConfiavel,  // a link someone else planted: following it could hand
                     // the runner's rights over what it points to
};

struct TTrecho;

// What a run tells its host about each listed file. Every file is started
// in the listing's order; what became of it follows in the same order, a
// rewritten file once it is durably in place. Calls never overlap,
// whatever the number of workers: each is whole when the next begins.
class TObservadorExecucao {
 public:
  virtual void Iniciado(const std::string& caminho, std::size_t indice, std::size_t total) = 0;
  // `codificacao`: the encoding the file was read and written in.
  virtual void Reescrito(const std::string& caminho, const std::string& codificacao) = 0;
  virtual void Binario(const std::string& caminho) = 0;  // left untouched
  virtual void Ignorado(const std::string& caminho, TMotivoIgnorado motivo) = 0;
  // A dry run: the occurrences the rewrite would replace.
  virtual void Contado(const std::string& caminho, std::size_t ocorrencias,
                       const std::string& codificacao) = 0;
  // Whether the host shows each file's encoding: a file that the rewrite
  // would not otherwise examine is then checked as it streams.
  virtual bool QuerCodificacao() const { return false; }
  // Another run is working in the folder: this one waits for it once this
  // returns; a host may raise to refuse instead.
  virtual void PastaOcupada(const std::string& pasta) { (void)pasta; }
  // Called now and then while the run waits for that folder: a window
  // repaints here.
  virtual void Aguardando() {}
  // A preview: a file whose changed lines follow, before the first of them.
  virtual void PreviaArquivo(const std::string& caminho, const std::string& codificacao) {
    (void)caminho;
    (void)codificacao;
  }
  // A preview: one report of changed lines, before and after.
  virtual void PreviaTrecho(const TTrecho& trecho) { (void)trecho; }
  // The folder could not be listed, or not to its end (`causa`: where and
  // why). The window ends such a run without a message; a host may raise.
  virtual void PastaNaoListada(const std::string& pasta, const std::string& causa) {
    (void)pasta;
    (void)causa;
  }

 protected:
  ~TObservadorExecucao() = default;
};

enum class TModoExecucao {
  Reescrever,
  Contar,  // a dry run: the same checks and walk, nothing written, nothing asked
};

// The folder with one separator appended unless it already ends with one.
std::string IncluirBarra(const std::string& pasta);

// Raises the folder's error ("Diretório não existe") unless `pasta` is a
// folder, with where it came from.
void ConferirPasta(const std::string& pasta);

// Checks the inputs, asks about an empty replacement, lists the folder and
// rewrites (or counts) every listed file, telling `observador`. Raises TErro
// at the first failure: the files before it stay rewritten, the ones after
// it untouched. False when the user declined the question.
bool Executar(const TParametrosProcessamento& parametros, const TConfirmar& Confirmar,
              const TExibirStatus& ExibirStatus, TObservadorExecucao& observador,
              TModoExecucao modo = TModoExecucao::Reescrever);

// Executar for the window, which needs no report of each file.
void Processar(const TParametrosProcessamento& parametros, const TConfirmar& Confirmar,
               const TExibirStatus& ExibirStatus);
