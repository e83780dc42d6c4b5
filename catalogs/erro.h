// The one error type of the program: a message and a kind. Nothing in the
// engine or the settings catches it; the window's catching points and the
// command-line tool's main do.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

enum class TTipoErro {
  Geral,
  // The runtime's "Operation aborted": never reported, never logged.
  Abortar,
};

class TErro : public std::runtime_error {
 public:
  explicit TErro(const std::string& mensagem, TTipoErro tipo = TTipoErro::Geral, std::string detalhe = {})
      : std::runtime_error(mensagem), tipo_(tipo), detalhe_(std::move(detalhe)) {}
  std::string Mensagem() const { return what(); }
  TTipoErro Tipo() const { return tipo_; }
  // Why the system refused, in its own words ("No space left on device"),
  // for the diagnostic log and the command-line tool's --verbose; never
  // part of the message the user is shown. Empty when unknown.
  const std::string& Detalhe() const { return detalhe_; }

 private:
  TTipoErro tipo_;
  std::string detalhe_;
};
