// What the tool needs from the console, per platform: its arguments as
// UTF-8, whether it talks to a person, and UTF-8 output that a Windows
// console shows correctly.
#pragma once

#include <string>
#include <vector>

namespace cli {

enum class TFluxo { Saida, Erro };

// The program's arguments, without its own name, as UTF-8.
std::vector<std::string> Argumentos(int argc, char** argv);

bool EntradaEhTerminal();
bool SaidaEhTerminal();
// Columns of the terminal on standard output; 80 when unknown.
int LarguraTerminal();

enum class TEscrita {
  Escrita,
  Fechada,  // nobody reads any more: a pipe whose reader has gone
  Falhou,   // a full disk, a device error
};

// Writes UTF-8 text as it is: to a console as characters, elsewhere as bytes.
TEscrita Escrever(TFluxo fluxo, const std::string& texto);

// One line typed on the terminal, without its line break; false at the end
// of the input.
bool LerLinha(std::string& linha);

}  // namespace cli
