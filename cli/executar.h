// The command-line tool's run: the window's replace run with the terminal
// in place of the window.
#pragma once

#include <string>
#include <vector>

enum TCodigoSaida : int { kConcluido = 0, kErro = 1, kUsoIncorreto = 2, kRecusado = 3 };

int ExecutarCli(const std::vector<std::string>& argumentos);
