/*
 * Lets the user choose a folder, through the file dialog in folder mode or, when that object
 * cannot be created, through the older browse dialog. EscolherPasta sets up COM, converts the
 * texts to UTF-16 and tries the two in that order. The flag `disponivel` keeps a cancelled dialog
 * apart from a missing one. Paths go back as narrow strings, and the memory the shell allocated
 * for them is freed here.
 */
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/win32/utf16.h"
#include "shell/com_ref.h"
#include "window/escolher_pasta.h"

namespace {

using shell::ComRef;

// COM for the chooser; balanced only when this call initialised it.
struct TCom {
  bool Iniciado;
  TCom() {
    // S_FALSE, for a thread already initialised in this mode, counts as success and still needs
    // its CoUninitialize. RPC_E_CHANGED_MODE is a failure and must not be balanced.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    Iniciado = SUCCEEDED(hr);
  }
  TCom(const TCom&) = delete;
  TCom& operator=(const TCom&) = delete;
  ~TCom() {
    if (Iniciado) CoUninitialize();
  }
};

bool EhPasta(const std::wstring& caminho) {
  if (caminho.empty()) return false;
  DWORD atributos = GetFileAttributesW(caminho.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would accept a path that
  // does not exist.
  return atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Vista and later: the file dialog in folder-choosing mode. Nothing in
// `disponivel` when the system has no such dialog.
std::optional<std::string> PorDialogoDeArquivo(HWND dono, const std::wstring& titulo,
                                               const std::wstring& inicial, bool& disponivel) {
  ComRef<IFileOpenDialog> dialogo;
  disponivel = SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IFileOpenDialog, dialogo.PutVoid()));
  if (!disponivel) return std::nullopt;
  FILEOPENDIALOGOPTIONS opcoes = 0;
  // The current options are read first so that the new flags add to the defaults instead of
  // replacing them.
  dialogo->GetOptions(&opcoes);
  dialogo->SetOptions(opcoes | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialogo->SetTitle(titulo.c_str());
  if (EhPasta(inicial)) {
    ComRef<IShellItem> pasta;
    if (SUCCEEDED(SHCreateItemFromParsingName(inicial.c_str(), nullptr, IID_IShellItem, pasta.PutVoid()))) {
      dialogo->SetFolder(pasta.Get());
    }
  }
  if (FAILED(dialogo->Show(dono))) return std::nullopt;  // cancelled, or the dialog failed
  ComRef<IShellItem> escolha;
  if (FAILED(dialogo->GetResult(escolha.Put()))) return std::nullopt;
  PWSTR caminho = nullptr;
  if (FAILED(escolha->GetDisplayName(SIGDN_FILESYSPATH, &caminho)) || caminho == nullptr) return std::nullopt;
  std::string resultado = plat::Narrow(caminho);
  CoTaskMemFree(caminho);
  return resultado;
}

int CALLBACK AoIniciarNavegacao(HWND janela, UINT mensagem, LPARAM, LPARAM dados) {
  if (mensagem == BFFM_INITIALIZED && dados != 0) {
    // TRUE says that `dados` is a path string, not an item list. The selection can be made only
    // once the dialog exists, hence the callback.
    SendMessageW(janela, BFFM_SETSELECTIONW, TRUE, dados);
  }
  return 0;
}

// Before Vista: the shell's browse-for-folder dialog.
std::optional<std::string> PorNavegacao(HWND dono, const std::wstring& titulo, const std::wstring& inicial) {
  BROWSEINFOW info{};
  info.hwndOwner = dono;
  info.lpszTitle = titulo.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  if (EhPasta(inicial)) {
    info.lpfn = AoIniciarNavegacao;
    // The dialog gets a bare pointer into `inicial`, which stays alive because the call is modal.
    info.lParam = reinterpret_cast<LPARAM>(inicial.c_str());
  }
  PIDLIST_ABSOLUTE lista = SHBrowseForFolderW(&info);
  if (lista == nullptr) return std::nullopt;
  wchar_t caminho[MAX_PATH] = {};
  bool ok = SHGetPathFromIDListW(lista, caminho) != FALSE;
  // The item list belongs to the caller and is freed before the result is tested, so both outcomes
  // release it.
  CoTaskMemFree(lista);
  if (!ok) return std::nullopt;
  return plat::Narrow(caminho);
}

}  // namespace

std::optional<std::string> EscolherPasta(HWND dono, const std::string& titulo, const std::string& inicial) {
  // Declared first so that it is destroyed last, after the dialog's COM references are gone.
  TCom com;
  std::wstring tituloLargo = plat::Widen(titulo);
  std::wstring inicialLargo = plat::Widen(inicial);
  bool disponivel = false;
  std::optional<std::string> escolha = PorDialogoDeArquivo(dono, tituloLargo, inicialLargo, disponivel);
  // A cancelled file dialog ends here too; otherwise the user would be shown a second chooser.
  if (disponivel) return escolha;
  return PorNavegacao(dono, tituloLargo, inicialLargo);
}
