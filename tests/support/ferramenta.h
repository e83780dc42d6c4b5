// The command-line tool run as a user would run it, from the tests.
#pragma once

#include <string>
#include <vector>

struct Execucao {
  int codigo = -1;
  std::string saida, erro;
};

std::string CaminhoDaFerramenta();

// Runs the tool beside the tests' build with no terminal anywhere: input
// from the null device, output and errors into files.
Execucao RodarFerramenta(const std::vector<std::string>& argumentos);
