// Helpers for tests that make the file services fail.
#pragma once

#include <cstddef>
#include <string>

#include "catalogs/erro.h"

// The message of the TErro that `acao` raises, or "(nenhum erro)".
template <typename Acao>
std::string MensagemDe(Acao&& acao) {
  try {
    acao();
  } catch (const TErro& erro) {
    return erro.Mensagem();
  }
  return "(nenhum erro)";
}

// Makes the file read-only: the read-only attribute on Windows, no write bit
// elsewhere.
void SomenteLeitura(const std::string& caminho);

// Reads or writes through the OS layer's seam fail once `limite` more bytes
// have passed, until disarmed (at the latest when this object goes away).
class FalhaNoSeam {
 public:
  enum Tipo { Leitura, Gravacao };
  FalhaNoSeam() = default;
  FalhaNoSeam(Tipo tipo, std::size_t limite) { Armar(tipo, limite); }
  ~FalhaNoSeam() { Desarmar(); }
  FalhaNoSeam(const FalhaNoSeam&) = delete;
  FalhaNoSeam& operator=(const FalhaNoSeam&) = delete;

  void Armar(Tipo tipo, std::size_t limite);
  static void Desarmar();
};
