// The window's load and save of the four remembered inputs.
#pragma once

#include <memory>
#include <string>

class TArquivoIni;

// The four inputs the settings file remembers, as the window exposes them.
class IEntradasSalvas {
 public:
  virtual ~IEntradasSalvas() = default;
  virtual std::string TextoDir() const = 0;
  virtual void DefinirTextoDir(const std::string& texto) = 0;
  virtual std::string TextoFiltro() const = 0;
  virtual void DefinirTextoFiltro(const std::string& texto) = 0;
  virtual bool BackupMarcado() const = 0;
  virtual void MarcarBackup(bool marcado) = 0;
  virtual bool CaseSensitiveMarcado() const = 0;
  virtual void MarcarCaseSensitive(bool marcado) = 0;
};

// The settings path for an executable: its extension changed to ".ini".
std::string CaminhoConfiguracao(const std::string& executavel);

// Opens the settings file beside the running executable (or at `caminho_ini`)
// into `fini` and fills the inputs. On failure raises, with `fini` unset and
// no input changed.
void CarregarConfiguracao(std::unique_ptr<TArquivoIni>& fini, IEntradasSalvas& entradas);
void CarregarConfiguracao(std::unique_ptr<TArquivoIni>& fini, IEntradasSalvas& entradas,
                          const std::string& caminho_ini);

// Writes the four inputs through `fini`, each write rewriting the file, then
// releases it. A failed write raises and keeps `fini`. When the load had
// failed (`fini` unset) nothing is written.
void SalvarConfiguracao(std::unique_ptr<TArquivoIni>& fini, const IEntradasSalvas& entradas);
