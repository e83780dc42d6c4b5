// The encoding of each file of a run, decided before anything of the file
// is touched: a file whose encoding cannot take the search or the
// replacement, or whose UTF-16 is broken, fails with nothing written, no
// backup made.
#pragma once

#include <string>

#include "engine/texto/bytes.h"
#include "engine/texto/codificacao.h"
#include "engine/texto/reescrita_codificada.h"
#include "platform/files.h"

struct TEscolhaCodificacao {
  TPedidoCodificacao pedido = TPedidoCodificacao::Automatica;
  // The run reports each file's encoding: a file that is otherwise not
  // examined is checked as it streams.
  bool informar = false;
};

// Decides how the file is read and prepares `fluxo` for it. `inicio` holds
// the file's first bytes and `lido` tells whether that is all of it. When
// the decision needs the whole file (a search or replacement beyond ASCII
// in a file without a mark, or any search in a double-byte code page; a
// UTF-16 file's surrogates), the rest is read and the file is read again
// from its start, so `inicio` and `lido` are as they were. False for a
// binary file. Raises the read error, and the encoding errors with
// `caminho`.
bool EscolherCodificacao(const std::string& caminho, plat::File& arquivo, TBytes& inicio, bool& lido,
                         const TEscolhaCodificacao& escolha, TReescritaCodificada& fluxo);

// The code page of `pedido`: Windows-1252 when asked for, else the system's.
const TCodigoLegado& CodigoLegado(TPedidoCodificacao pedido);
