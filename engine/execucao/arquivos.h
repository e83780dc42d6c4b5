// Reading, writing and copying whole files through the line model. A write
// never loses data: the new content goes to a temporary file beside the
// target, is made durable, and only then takes the target's place.
#pragma once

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

enum class TResultadoCopia { Completa, ErroAbrir, ErroCriar, ErroLer, ErroGravar };

// Copies `origem` into `destino` in 4096-byte blocks, trying 3 times 10 ms
// apart to open `origem`. The copy goes through a temporary file, so an
// older `destino` survives a failed copy. Never raises.
TResultadoCopia CopiarArquivoDetalhado(const std::string& origem, const std::string& destino);
inline bool CopiarArquivo(const std::string& origem, const std::string& destino) {
  return CopiarArquivoDetalhado(origem, destino) == TResultadoCopia::Completa;
}

// The copy of `origem` to `destino` as a file of `sessao`, put in place when
// the session commits. Raises the open error for `origem`, the create error
// for `destino`, the read or the write error.
void PrepararCopia(plat::ReplaceSession& sessao, const std::string& origem, const std::string& destino);

// `origem` opened for reading, in up to `tentativas` attempts 10 ms apart.
plat::File AbrirParaLer(const std::string& caminho, int tentativas, plat::SystemError& erro);

// The errors of the file services, with their named texts and the system's
// reason when there is one.
[[noreturn]] void ErroAbrirArquivo(const std::string& caminho, plat::SystemError causa = {});
[[noreturn]] void ErroCriarArquivo(const std::string& caminho, plat::SystemError causa = {});
[[noreturn]] void ErroLeitura(plat::SystemError causa = {});
[[noreturn]] void ErroGravacao(plat::SystemError causa = {});

// True when re-creating the file must be refused: Windows refuses an existing
// read-only, hidden or system file (Wine does not, so it is checked here).
bool RecriacaoRecusada(const std::string& caminho);
bool RecriacaoRecusada(uint32_t atributos);
