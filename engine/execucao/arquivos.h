// Reading and writing whole files, copies made as backups, and the errors
// of the file services. A write never loses data: the new content goes to a
// temporary file beside the target, is made durable, and only then takes
// the target's place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/texto/linhas.h"
#include "platform/files.h"

namespace plat {
class ReplaceSession;
}

// Reads the whole file. Raises the open error when it cannot be opened and
// the read error when a read fails part-way.
TLinhas LerLinhas(const std::string& caminho);
std::string LerArquivo(const std::string& caminho);

// Re-creates the file with JuntarLinhas(linhas). Raises the create error when
// the file cannot be re-created (read-only, hidden or system attribute, held
// open, no access) and the write error when a write fails; the file is then
// as it was, and no temporary file is left.
void GravarLinhas(const std::string& caminho, const TLinhas& linhas);
void GravarArquivo(const std::string& caminho, std::string_view bytes);

// The copy of `origem` to `destino` as a file of `sessao`, put in place when
// the session commits; `destino` is a name, never followed: whatever it
// names (an older backup, a link) is replaced. Raises the open error for
// `origem`, the create error for `destino`, the read or the write error.
void PrepararCopia(plat::ReplaceSession& sessao, const std::string& origem, const std::string& destino);
// The same from `entrada`, the file `origem` already open, read from its
// current position to its end: the copy is of the very file that was read,
// never of another found under its name meanwhile. It is as private as
// `modelo` (where the file is, links resolved). The caller has found that
// `destino` may be re-created; `destinoOcupado`, when given, whether it has
// just found anything under that name.
void PrepararCopia(plat::ReplaceSession& sessao, plat::File& entrada, const std::string& origem,
                   const std::string& modelo, const std::string& destino,
                   std::optional<bool> destinoOcupado = std::nullopt);

// `origem` opened for reading, in up to `tentativas` attempts 10 ms apart.
plat::File AbrirParaLer(const std::string& caminho, int tentativas, plat::SystemError& erro);

// The errors of the file services, with their named texts. Each carries
// where it came from: the step, the file and the system's reason.
[[noreturn]] void ErroAbrirArquivo(const std::string& caminho, plat::SystemError causa = {});
[[noreturn]] void ErroCriarArquivo(const std::string& caminho, plat::SystemError causa = {},
                                   const char* passo = "create");
[[noreturn]] void ErroLeitura(const std::string& caminho, plat::SystemError causa = {});
[[noreturn]] void ErroGravacao(const std::string& caminho, plat::SystemError causa = {},
                               const char* passo = "write");

// Another program changed or replaced the file after it was read.
[[noreturn]] void ErroArquivoAlterado(const std::string& caminho);
// Another program holds the file open and lets it be neither read nor
// replaced nor written (Windows).
[[noreturn]] void ErroArquivoEmUso(const std::string& caminho, plat::SystemError causa = {});

// Raised instead of the write error where the disk filled up and the
// caller may make room and try again.
struct TSemEspaco {
  std::string caminho;
  plat::SystemError causa;
  const char* passo;
};
// The write error, or TSemEspaco when the disk is full.
[[noreturn]] void ErroGravacaoOuEspaco(const std::string& caminho, plat::SystemError causa,
                                       const char* passo = "write");

// True when re-creating the file must be refused: Windows refuses an existing
// read-only, hidden or system file (Wine does not, so it is checked here).
bool RecriacaoRecusada(const std::string& caminho);
bool RecriacaoRecusada(uint32_t atributos);
