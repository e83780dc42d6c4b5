// What a rewrite would change in one file, line by line, without writing
// anything: each changed line before and after, decoded from the file's
// own encoding for display. Memory stays bounded whatever the file or the
// line: a line longer than kLinhaPreviaMaxima shows in pieces around its
// changes, one TLinhaPrevia each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/execucao/codificacao_arquivo.h"
#include "engine/execucao/reescrever.h"

inline constexpr std::size_t kLinhaPreviaMaxima = 4096;

struct TLinhaPrevia {
  std::uint64_t numero = 0;  // of the line in the file as it is, from 1
  // UTF-8 for display; `temAntes`/`temDepois` false for a line only one
  // side has (a search or a replacement holding a line break).
  std::string antes, depois;
  bool temAntes = true, temDepois = true;
  // The changed part: antes[inicio, fimAntes) became depois[inicio, fimDepois).
  std::size_t inicio = 0, fimAntes = 0, fimDepois = 0;
  // A piece of a long line: the line goes on before it, after it.
  bool corteInicio = false, corteFim = false;
  // The last piece of a long line: `tamanho` is the line's whole length in
  // bytes (the longer side's).
  bool cortada = false;
  std::uint64_t tamanho = 0;
};

class TSaidaPrevia {
 public:
  virtual void Linha(const TLinhaPrevia& linha) = 0;

 protected:
  ~TSaidaPrevia() = default;
};

struct TPrevia {
  TResultadoReescrita resultado = TResultadoReescrita::Reescrito;
  std::size_t ocorrencias = 0;
  std::string codificacao;
};

// Reads `caminho` as its rewrite would (the same link rule, encoding and
// binary check) and tells `saida` of every line the rewrite would change,
// in order. Raises the open, read and encoding errors.
TPrevia PreverArquivo(const std::string& caminho, std::string_view localizar, std::string_view substituir,
                      TOpcoesSubstituicao opcoes, const TEscolhaCodificacao& escolha, TSaidaPrevia& saida);

// Text for display: valid UTF-8 as it is, anything else read as Windows-1252.
std::string ParaExibicao(std::string_view bytes, bool legada);
