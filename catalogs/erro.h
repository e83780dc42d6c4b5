// The one error type of the program: a message and a kind. Nothing in the
// engine or the settings catches it; the window's catching points and the
// command-line tool's main do.
#pragma once

#include <stdexcept>
#include <string>

enum class TipoErro {
  Geral,
  // The runtime's "Operation aborted": never reported, never logged.
  Abortar,
};

class Erro : public std::runtime_error {
 public:
  explicit Erro(const std::string& mensagem, TipoErro tipo = TipoErro::Geral)
      : std::runtime_error(mensagem), tipo_(tipo) {}
  std::string Mensagem() const { return what(); }
  TipoErro Tipo() const { return tipo_; }

 private:
  TipoErro tipo_;
};
