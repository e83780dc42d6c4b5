// How the lines the rewrite reports are shown: decoded from the text's own
// encoding to UTF-8, the replaced parts marked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/texto/codigo_legado.h"

// One line of one side, or a piece of a long one.
struct TLinhaRelato {
  std::uint64_t numero = 0;  // from 1
  std::string texto;         // UTF-8
  // The replaced parts of `texto`, [inicio, fim), in order.
  std::vector<std::pair<std::size_t, std::size_t>> trocas;
  // A piece of a long line: the line goes on before it, after it.
  bool corteInicio = false, corteFim = false;
  // On the last piece shown of a long line: its whole length in bytes.
  std::uint64_t tamanho = 0;
};

// How the bytes the rewrite sees become text to show.
class TExibicao {
 public:
  enum class TModo {
    Utf8,    // UTF-8 (UTF-16 arrives decoded); a byte that is not, U+FFFD
    Legada,  // the code page's characters; a byte without one, U+FFFD
    Texto,   // undecided: a piece that is valid UTF-8 as it is, else the code page
  };
  TExibicao() = default;
  TExibicao(TModo modo, const TCodigoLegado* legado) : modo_(modo), legado_(legado) {}

  // `bytes` with the replaced parts `trocas` as UTF-8; cut ends lose the
  // character they split.
  TLinhaRelato Linha(std::string_view bytes, const std::vector<std::pair<std::size_t, std::size_t>>& trocas,
                     bool corteInicio, bool corteFim) const;

 private:
  void Decodificar(std::string_view bytes, bool utf8, std::string& saida) const;

  TModo modo_ = TModo::Utf8;
  const TCodigoLegado* legado_ = nullptr;
};
