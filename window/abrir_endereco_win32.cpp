#include <windows.h>

#include <shellapi.h>

#include "platform/win32/utf16.h"
#include "window/abrir_endereco.h"

bool AbrirEndereco(const std::string& endereco) {
  std::wstring largo = plat::Widen(endereco);
  // No owner and no verb: the default action, as a shortcut would run it.
  HINSTANCE resultado = ShellExecuteW(nullptr, nullptr, largo.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(resultado) > 32;
}
