// The power-cut guest's stand-in for the window's close: loads each settings
// file named and saves the four remembered inputs with new values, the four
// writes the close makes, so that a cut can land between or after them.
//
//   powercut_save_settings DIR FILTER BACKUP CASE_SENSITIVE FILE...
//
// BACKUP and CASE_SENSITIVE are 0 or 1. Exit code 0 when every file was
// saved, 1 at the first error (its message on standard error), 2 on wrong
// usage.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "settings/arquivo_ini.h"
#include "settings/configuracao.h"

namespace {

class TEntradas : public IEntradasSalvas {
 public:
  std::string dir;
  std::string filtro;
  bool backup = false;
  bool case_sensitive = false;

  std::string TextoDir() const override { return dir; }
  void DefinirTextoDir(const std::string& texto) override { dir = texto; }
  std::string TextoFiltro() const override { return filtro; }
  void DefinirTextoFiltro(const std::string& texto) override { filtro = texto; }
  bool BackupMarcado() const override { return backup; }
  void MarcarBackup(bool marcado) override { backup = marcado; }
  bool CaseSensitiveMarcado() const override { return case_sensitive; }
  void MarcarCaseSensitive(bool marcado) override { case_sensitive = marcado; }
};

bool Flag(const std::string& text, bool& value) {
  if (text != "0" && text != "1") return false;
  value = text == "1";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TEntradas novas;
  if (argc < 6 || !Flag(argv[3], novas.backup) || !Flag(argv[4], novas.case_sensitive)) {
    std::fputs("usage: powercut_save_settings DIR FILTER BACKUP(0|1) CASE_SENSITIVE(0|1) FILE...\n", stderr);
    return 2;
  }
  novas.dir = argv[1];
  novas.filtro = argv[2];
  try {
    for (int i = 5; i < argc; ++i) {
      std::unique_ptr<TArquivoIni> fini;
      TEntradas entradas;
      CarregarConfiguracao(fini, entradas, argv[i]);
      entradas = novas;
      SalvarConfiguracao(fini, entradas);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
