// The preview of one file: the count run, which writes nothing, with the
// rewrite's report of each replacement attached. What it shows is what the
// rewrite does, line for line, and a file the rewrite would refuse or pass
// over is refused or passed over alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/execucao/reescrever.h"
#include "engine/texto/relato_trocas.h"

class TSaidaPrevia {
 public:
  // Before the first report of a file that changes.
  virtual void Arquivo(const std::string& caminho) = 0;
  virtual void Trecho(const TTrecho& trecho) = 0;

 protected:
  ~TSaidaPrevia() = default;
};

struct TPrevia {
  TResultadoReescrita resultado = TResultadoReescrita::Reescrito;
  std::size_t ocorrencias = 0;
  std::string codificacao;
};

// Counts `caminho` in `sessao` (so that a file met again by another name is
// JaReescrito) and tells `saida` of every change, in order. Raises what
// TSessaoReescrita::Contar raises.
TPrevia PreverArquivo(TSessaoReescrita& sessao, const std::string& caminho, std::string_view localizar,
                      std::string_view substituir, TOpcoesSubstituicao opcoes, TSaidaPrevia& saida);
