// Opens a web address with the system's default handler.
#pragma once

#include <string>

// True when the shell accepted the request; the caller may ignore it.
bool AbrirEndereco(const std::string& endereco);
