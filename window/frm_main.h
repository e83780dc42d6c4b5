// The program's one window: the inputs of a replace run, its buttons and the
// status line. Controls are made from the window description (descricao.h).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/configuracao.h"
#include "shell/base_window.h"

class TfrmMain : public shell::BaseWindow, public IEntradasSalvas {
 public:
  // `caminhoIni` empty: the settings file beside the executable.
  explicit TfrmMain(std::string caminhoIni = {});
  ~TfrmMain() override;

  // The system window to make: fixed border, minimise box, client area of
  // the description, centred on the primary screen.
  static shell::WindowSpec Especificacao();

  const char* ClassName() const override { return "TfrmMain"; }

  // A control by its name in the description; nullptr when unknown.
  HWND Controle(const std::string& nome) const;

  // How the window reaches the system; tests replace them.
  std::function<bool(const std::string& endereco)> AbrirEndereco;
  std::function<std::optional<std::string>(HWND dono, const std::string& titulo, const std::string& inicial)>
      EscolherPasta;

  // IEntradasSalvas
  std::string TextoDir() const override;
  void DefinirTextoDir(const std::string& texto) override;
  std::string TextoFiltro() const override;
  void DefinirTextoFiltro(const std::string& texto) override;
  bool BackupMarcado() const override;
  void MarcarBackup(bool marcado) override;
  bool CaseSensitiveMarcado() const override;
  void MarcarCaseSensitive(bool marcado) override;

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  // The window does its own keyboard handling (see TeclaDoControle): the
  // dialog manager's would turn Enter and Esc into commands and look for
  // access keys from the focused control on, not from the first.
  bool PreTranslateMessage(MSG&) override { return false; }
  void FormCreate() override;
  void FormClose(shell::CloseAction& action) override;
  void OnCommand(int id, int code, HWND control) override;

 private:
  void CriarControles();
  void btnProcessarClick();
  void btnFecharClick();
  void btnProcurarClick();
  void btnSobreClick();
  void pnlStatusClick();
  void ExibirStatus(const std::string& texto);

  // Keyboard of the window: Tab order, accelerators, Enter and Esc.
  bool TeclaDoControle(HWND controle, UINT msg, WPARAM wparam);
  void MoverFoco(HWND atual, bool paraTras);
  bool Atalho(WPARAM caractere);
  void DesenharStatus(const DRAWITEMSTRUCT& item) const;
  HCURSOR CursorStatus() const;

  std::unique_ptr<TArquivoIni> FIni;
  std::string caminhoIni_;
  HFONT fonte_ = nullptr;
  std::vector<HWND> controles_;  // parallel to the description
  std::vector<HWND> ordemFoco_;
  HWND focoSalvo_ = nullptr;
  std::string captionStatus_;
  bool statusOcioso_ = false;
};

// The window being shown, from construction to destruction; nullptr otherwise.
extern TfrmMain* frmMain;

// The yes/no question of a replace run; true only for Sim.
bool Confirmar(const std::string& pergunta);
