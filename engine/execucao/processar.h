// One replace run over the files of a folder.
#pragma once

#include <functional>
#include <string>

struct TParametrosProcessamento {
  std::string Dir;
  std::string Filtro;
  std::string Localizar;
  std::string Substituir;
  bool Backup = false;
  bool CaseSensitive = false;
};

// Asks a yes/no question; true only for Yes.
using TConfirmar = std::function<bool(const std::string& pergunta)>;
// Shows a text in the status line; the empty text puts it back to idle.
using TExibirStatus = std::function<void(const std::string& texto)>;

// The folder with one separator appended unless it already ends with one.
std::string IncluirBarra(const std::string& pasta);

// Checks the inputs, asks about an empty replacement, lists the folder and
// rewrites every listed file. Raises Erro at the first failure.
void Processar(const TParametrosProcessamento& parametros, const TConfirmar& Confirmar,
               const TExibirStatus& ExibirStatus);

// Rewrites the file `nome` of the folder `parametros.Dir`.
void ProcessarArquivo(const TParametrosProcessamento& parametros, const std::string& nome,
                      const TExibirStatus& ExibirStatus);
