/*
 * Gives the command-line tool its arguments, output, line input and terminal width through the
 * Win32 API. EhConsole picks the path for reading and writing: a console gets the wide calls, with
 * plat::Widen and plat::Narrow converting at the edge, while a file or pipe gets plain bytes
 * through WriteFile and ReadFile.
 */
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "cli/terminal.h"
#include "platform/win32/utf16.h"

namespace cli {

namespace {

bool EhConsole(HANDLE handle) {
  DWORD modo;
  // GetConsoleMode succeeds only on a console handle, so redirection to a file or pipe gives
  // false.
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &modo);
}

}  // namespace

// Wine and Windows hand `argv` over in the ANSI code page; the wide command
// line is the only lossless source.
std::vector<std::string> Argumentos(int, char**) {
  std::vector<std::string> argumentos;
  int quantos = 0;
  LPWSTR* largos = CommandLineToArgvW(GetCommandLineW(), &quantos);
  if (largos == nullptr) return argumentos;
  // Index 0 is the program's own name, so the list starts at 1.
  for (int i = 1; i < quantos; ++i) argumentos.push_back(plat::Narrow(largos[i]));
  LocalFree(largos);
  return argumentos;
}

bool EntradaEhTerminal() { return EhConsole(GetStdHandle(STD_INPUT_HANDLE)); }
bool SaidaEhTerminal() { return EhConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

int LarguraTerminal() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

TEscrita Escrever(TFluxo fluxo, const std::string& texto) {
  HANDLE handle = GetStdHandle(fluxo == TFluxo::Saida ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // No handle at all (a program started without a console): nothing to tell.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || texto.empty()) return TEscrita::Escrita;
  if (EhConsole(handle)) {
    std::wstring largo = plat::Widen(texto);
    DWORD escritos;
    if (!WriteConsoleW(handle, largo.data(), static_cast<DWORD>(largo.size()), &escritos, nullptr))
      return TEscrita::Falhou;
    return TEscrita::Escrita;
  }
  const char* dados = texto.data();
  std::size_t resta = texto.size();
  while (resta > 0) {
    DWORD escritos = 0;
    if (!WriteFile(handle, dados, static_cast<DWORD>(resta), &escritos, nullptr)) {
      // Windows says ERROR_NO_DATA when the reader has gone, Wine
      // ERROR_PIPE_NOT_CONNECTED.
      DWORD erro = GetLastError();
      bool fechada = erro == ERROR_NO_DATA || erro == ERROR_BROKEN_PIPE || erro == ERROR_PIPE_NOT_CONNECTED;
      return fechada ? TEscrita::Fechada : TEscrita::Falhou;
    }
    // A write that succeeds but takes nothing would repeat this loop forever.
    if (escritos == 0) return TEscrita::Falhou;
    dados += escritos;
    resta -= escritos;
  }
  return TEscrita::Escrita;
}

bool LerLinha(std::string& linha) {
  linha.clear();
  HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE);
  if (EhConsole(entrada)) {
    wchar_t buffer[512];
    DWORD lidos = 0;
    if (!ReadConsoleW(entrada, buffer, 511, &lidos, nullptr) || lidos == 0) return false;
    linha = plat::Narrow(std::wstring_view(buffer, lidos));
  } else {
    char c;
    DWORD lidos;
    // Tells an empty line from the end of the input: a lone line feed returns true with `linha`
    // empty, no byte at all returns false.
    bool algo = false;
    // One byte at a time, so nothing after the line feed is taken from the pipe.
    while (ReadFile(entrada, &c, 1, &lidos, nullptr) && lidos == 1) {
      algo = true;
      if (c == '\n') break;
      linha += c;
    }
    if (!algo) return false;
  }
  while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r')) linha.pop_back();
  return true;
}

}  // namespace cli
