// Another program holding a file open with a chosen sharing mode, for the
// Windows tests: tests/win32/segurar_arquivo.cpp run as its own process.
#pragma once

#include <string>

class Segurador {
 public:
  // Starts holding `caminho` with `modo` ("nenhum", "leitura",
  // "leitura+gravacao", "tudo") and returns once it is held.
  Segurador(const std::string& caminho, const std::string& modo);
  // Lets go of the file and waits for the program to end.
  ~Segurador();
  Segurador(const Segurador&) = delete;
  Segurador& operator=(const Segurador&) = delete;

  void Soltar();
  // "pronto" once held; otherwise what the program said.
  const std::string& Estado() const { return estado_; }

 private:
  void* processo_ = nullptr;
  void* entrada_ = nullptr;
  std::string estado_;
};
