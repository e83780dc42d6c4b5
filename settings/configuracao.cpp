/*
 * Carries four inputs between the window and an ini file. The object that CarregarConfiguracao
 * opens stays in `fini` until SalvarConfiguracao has written through it, so a save needs a
 * completed load before it.
 */
#include "settings/configuracao.h"

#include "platform/files.h"
#include "settings/arquivo_ini.h"

namespace {

constexpr const char* kSecao = "Geral";

}  // namespace

std::string CaminhoConfiguracao(const std::string& executavel) {
  std::size_t i = executavel.find_last_of("/\\:.");
  // "z.exe" becomes "z.ini". In "C:\v1.2\z" the last match is the backslash, so ".ini" is
  // appended, as it is to a name that starts with its only dot.
  if (i != std::string::npos && executavel[i] == '.' && i > 0 && executavel[i - 1] != '/' &&
      executavel[i - 1] != '\\')
    return executavel.substr(0, i) + ".ini";
  return executavel + ".ini";
}

void CarregarConfiguracao(std::unique_ptr<TArquivoIni>& fini, IEntradasSalvas& entradas) {
  CarregarConfiguracao(fini, entradas, CaminhoConfiguracao(plat::ExecutablePath()));
}

void CarregarConfiguracao(std::unique_ptr<TArquivoIni>& fini, IEntradasSalvas& entradas,
                          const std::string& caminho_ini) {
  fini.reset();
  std::unique_ptr<TArquivoIni> ini = AbrirArquivoIni(caminho_ini);
  entradas.DefinirTextoDir(ini->LerTexto(kSecao, "Dir", ""));
  entradas.DefinirTextoFiltro(ini->LerTexto(kSecao, "Filtro", "*.*"));
  entradas.MarcarBackup(ini->LerLogico(kSecao, "Backup", true));
  entradas.MarcarCaseSensitive(ini->LerLogico(kSecao, "CaseSensitive", false));
  // Handed over last, so an exception above leaves `fini` unset.
  fini = std::move(ini);
}

void SalvarConfiguracao(std::unique_ptr<TArquivoIni>& fini, const IEntradasSalvas& entradas) {
  // A failed load left no object: the file stays as it was.
  if (!fini) return;
  // Each call writes the file, so an error part way leaves the earlier inputs saved.
  fini->GravarTexto(kSecao, "Dir", entradas.TextoDir());
  fini->GravarTexto(kSecao, "Filtro", entradas.TextoFiltro());
  fini->GravarLogico(kSecao, "Backup", entradas.BackupMarcado());
  fini->GravarLogico(kSecao, "CaseSensitive", entradas.CaseSensitiveMarcado());
  fini.reset();
}
