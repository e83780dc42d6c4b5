// A backup copy made on its own, concluded at once, as the tests of copying
// need it.
#pragma once

#include <string>

#include "catalogs/erro.h"
#include "engine/execucao/arquivos.h"
#include "platform/replace_session.h"

// Copies one file through a ReplaceSession committed straight away and turns exceptions and
// session errors into a result value; CopiarArquivo reduces that to success or failure.
enum class TResultadoCopia { Completa, ErroAbrir, ErroCriar, ErroLer, ErroGravar };

inline TResultadoCopia CopiarArquivoDetalhado(const std::string& origem, const std::string& destino) {
  plat::ReplaceSession sessao;
  try {
    PrepararCopia(sessao, origem, destino);
  } catch (const TErro& erro) {
    // The failed operation is read from the start of the detail text. An "open" error on a path
    // other than `origem` matches none of these tests and ends as ErroGravar.
    if (erro.Caminho() == origem && erro.Detalhe().rfind("open", 0) == 0) return TResultadoCopia::ErroAbrir;
    if (erro.Detalhe().rfind("read", 0) == 0) return TResultadoCopia::ErroLer;
    if (erro.Detalhe().rfind("create", 0) == 0) return TResultadoCopia::ErroCriar;
    return TResultadoCopia::ErroGravar;
  } catch (const TSemEspaco&) {
    return TResultadoCopia::ErroGravar;
  }
  plat::ReplaceSession::CommitResult feito = sessao.Commit();
  // Close runs only after a commit without error; both must succeed.
  if (!feito.error && !sessao.Close()) return TResultadoCopia::Completa;
  return feito.flushing ? TResultadoCopia::ErroGravar : TResultadoCopia::ErroCriar;
}

inline bool CopiarArquivo(const std::string& origem, const std::string& destino) {
  return CopiarArquivoDetalhado(origem, destino) == TResultadoCopia::Completa;
}
