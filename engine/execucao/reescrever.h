// The rewrite of files' content: their bytes through the line model and the
// text replacement, into new files that take the old ones' places in
// batches, durable before they are visible.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogs/erro.h"
#include "engine/execucao/codificacao_arquivo.h"
#include "engine/texto/relato_trocas.h"
#include "engine/texto/substituir_texto.h"
#include "platform/files.h"
#include "platform/replace_session.h"

enum class TResultadoReescrita {
  Reescrito,
  Binario,           // left untouched: no backup, no rewrite
  NaoArquivoComum,   // a pipe, socket or device: passed over like a folder
  JaReescrito,       // another name of a file this run has already taken
  LinkNaoConfiavel,  // a link whose owner is neither the runner nor its target's
  SemEspaco,         // the disk filled up: conclude, free room, and try again
  Adiado,            // reached through a link while links are not followed (AdiarLinks)
};

struct TContextoReescrita;

// One run's rewrites. Each file is prepared in turn; Commit puts every
// prepared file in place (and its backup) in the order they were prepared.
// A file is taken once, whatever names it is reached by. Whatever was never
// concluded is dropped when the session ends: those files keep their bytes.
//
// A run leaves each folder exactly as rewriting its files one at a time
// would (back up, then rewrite, file after file): a file whose names (its
// own, the one it is reached through, its backup's) meet a name a prepared
// file will change waits until those are concluded (CommitAntes).
class TSessaoReescrita {
 public:
  explicit TSessaoReescrita(TEscolhaCodificacao escolha = {});
  ~TSessaoReescrita();
  TSessaoReescrita(const TSessaoReescrita&) = delete;
  TSessaoReescrita& operator=(const TSessaoReescrita&) = delete;

  // Writes JuntarLinhas(DividirLinhas(R)) for the file, R being the
  // replacement applied to JuntarLinhas(DividirLinhas(bytes)), whether or
  // not anything matched; a binary file is left alone. With `backup`, the
  // old bytes are kept in caminho + ".bak". Raises the open, read, create
  // and write errors; the file then keeps its old bytes, and a backup made
  // before the failure is concluded with the files before it. SemEspaco
  // when the disk filled up while files are prepared or room is held for
  // reuse and `podeAdiar` allows: nothing of this file was kept, and it can
  // be tried again once those are concluded and LiberarEspaco has run.
  TResultadoReescrita Reescrever(const std::string& caminho, std::string_view localizar,
                                 std::string_view substituir, TOpcoesSubstituicao opcoes, bool backup,
                                 bool podeAdiar = false);

  // How many occurrences Reescrever would replace; nothing when it would not
  // rewrite the file (the result says why), a later name of a file counted
  // before included. Writes nothing. Raises the open, read and encoding
  // errors, and the create error where the file cannot be re-created. With
  // `relato`, each replacement is reported as the rewrite makes it.
  std::pair<TResultadoReescrita, std::size_t> Contar(const std::string& caminho, std::string_view localizar,
                                                     std::string_view substituir, TOpcoesSubstituicao opcoes,
                                                     TRelatoTrocas* relato = nullptr);

  // The encoding the last file rewritten or counted was read in.
  const std::string& Codificacao() const { return codificacao_; }
  // The occurrences replaced in the last file rewritten or counted.
  std::size_t Ocorrencias() const;

  // Takes the run's folder before it is listed: waits for another run in
  // it to end, then removes what a killed run left there. `ocupada` is
  // called when another run holds the folder (or one a link leads into),
  // before waiting; a stop asked while waiting raises the silent abort.
  // The system's error when the folder cannot be opened.
  // `aguardando` is called now and then while waiting.
  plat::SystemError Abrir(const std::string& pasta, const std::function<void()>& ocupada = {},
                          const std::function<void()>& aguardando = {});
  // The folders to be opened next, with how many files of each may be
  // rewritten: what they need ahead is prepared for all at once.
  void Antecipar(const std::vector<std::pair<std::string, std::size_t>>& pastas, bool backup) {
    std::vector<std::pair<std::string, std::size_t>> nomes;
    // A temporary per file, a second name per backup, and a few to spare.
    for (const auto& [pasta, arquivos] : pastas) nomes.emplace_back(pasta, arquivos * (backup ? 2 : 1) + 4);
    sessao_.ExpectFolders(nomes);
  }

  // While set, a file reached through a symbolic link is not taken
  // (Reescrever says Adiado) and the link is not followed: its target's
  // folder may be one another worker of the run holds, and following it
  // would wait for that worker while it may wait for this one.
  void AdiarLinks(bool adiar) { adiarLinks_ = adiar; }

  // The files this session has taken (read, or made), so a session working
  // after it in the same run passes them over as its own.
  void HerdarVistos(const TSessaoReescrita& outra) {
    vistos_.insert(outra.vistos_.begin(), outra.vistos_.end());
  }

  // Whether the prepared files must be concluded before `caminho` is taken:
  // one of them changes a name it reads or changes.
  bool CommitAntes(const std::string& caminho, bool backup);

  // Files prepared and not yet concluded, and whether it is time to.
  std::size_t Pending() const { return sessao_.Pending(); }
  bool BatchFull() const { return sessao_.BatchFull(); }

  struct TCommit {
    std::size_t placed = 0;     // files now in place, in order
    std::optional<TErro> erro;  // the failure of the next one, if any
  };
  TCommit Commit();

  // Gives back the room of the old files still being removed.
  void LiberarEspaco() {
    sessao_.ReleaseOldFiles();
    espacoLiberado_ = true;
  }
  // The run's end: nothing it made is left, and its names are durable.
  // Raises the write error, naming `pasta`.
  void Close(const std::string& pasta);

 private:
  TContextoReescrita& Contexto(std::string_view localizar, std::string_view substituir,
                               TOpcoesSubstituicao opcoes);
  void Copia(plat::File& entrada, const std::string& caminho, const std::string& real,
             const std::string& caminhoBackup, bool backupOcupado);
  bool Visto(const plat::FileFacts& fatos) const;
  // Where the file `caminho` names is, as this session spells it; `alvo`
  // receives the file a link leads to.
  std::string Onde(const std::string& caminho, std::optional<plat::FileId>* alvo = nullptr);
  // A file of the run: `como`, when given, is how the run left it (its
  // size and time of last change), which tells it from another file the
  // system may give its number to later in the run, once it is gone.
  void Guardar(const plat::FileId& id, std::optional<plat::FileFacts> como = std::nullopt);
  void Tocar(const std::string& caminho) { tocados_.insert(caminho); }

  TEscolhaCodificacao escolha_;
  std::string codificacao_;
  plat::ReplaceSession sessao_;
  // The pipeline and its buffers, kept from one file to the next while the
  // search, the replacement and the options stay the same.
  std::unique_ptr<TContextoReescrita> contexto_;
  std::vector<std::string> caminhos_;  // per prepared file: the path its errors name
  // What a failure to make names durable names when nothing is prepared:
  // the last file concluded, or the first folder taken.
  std::string ultimoCaminho_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::optional<std::pair<std::uint64_t, std::int64_t>>>
      vistos_;
  std::set<std::string> tocados_;  // names the prepared files read or change
  // Files whose names the prepared files change: one of them read now
  // would change (lose a name) before its own turn to be replaced.
  std::set<std::pair<std::uint64_t, std::uint64_t>> arquivosTocados_;
  // The files the prepared files read: a link met later to one of them,
  // its folder spelled otherwise than its name was, is that file.
  std::set<std::pair<std::uint64_t, std::uint64_t>> lidos_;
  bool espacoLiberado_ = true;  // no room held since it was last given back
  bool adiarLinks_ = false;
};
