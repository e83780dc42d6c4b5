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
  explicit TErro(const std::string& mensagem, TTipoErro tipo = TTipoErro::Geral, std::string detalhe = {},
                 std::string caminho = {})
      : std::runtime_error(mensagem),
        tipo_(tipo),
        detalhe_(std::move(detalhe)),
        caminho_(std::move(caminho)) {}
  std::string Mensagem() const { return what(); }
  TTipoErro Tipo() const { return tipo_; }
  // Why the system refused, in its own words ("No space left on device"),
  // for the diagnostic log and the command-line tool's --verbose; never
  // part of the message the user is shown. Empty when unknown.
  // Where it came from: the step that failed, the file it concerned and
  // the system's code ("write /x/a.txt: No space left on device (28)").
  const std::string& Detalhe() const { return detalhe_; }
  // The file the error concerns, when it is about one; the message may not
  // name it ("Erro de gravação no stream").
  const std::string& Caminho() const { return caminho_; }

 private:
  TTipoErro tipo_;
  std::string detalhe_;
  std::string caminho_;
};
