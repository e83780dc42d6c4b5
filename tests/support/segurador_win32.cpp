/*
 * Starts the holder program with pipes as its standard input and output, and talks to it through
 * them. The constructor blocks until the child has written its first line or closed its output,
 * and keeps that text as the state. The open input pipe is what keeps the child holding; Soltar
 * closes it and then waits.
 */
#include <windows.h>

#include "platform/files.h"
#include "platform/win32/utf16.h"
#include "support/segurador.h"

// <build>/tests/<test>.exe -> <build>/tests/zr_segurar_arquivo.exe
static std::wstring CaminhoDoSegurador() {
  std::string caminho = plat::ExecutablePath();
  caminho.erase(caminho.rfind('\\') + 1);
  return plat::Widen(caminho + "zr_segurar_arquivo.exe");
}

Segurador::Segurador(const std::string& caminho, const std::string& modo) {
  SECURITY_ATTRIBUTES herdavel{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE lerEntrada = nullptr, escreverEntrada = nullptr, lerSaida = nullptr, escreverSaida = nullptr;
  if (!CreatePipe(&lerEntrada, &escreverEntrada, &herdavel, 0) ||
      !CreatePipe(&lerSaida, &escreverSaida, &herdavel, 0)) {
    estado_ = "sem pipes";
    return;
  }
  // The child must not inherit this end: with its own copy of the writing side, it would never see
  // its input close.
  SetHandleInformation(escreverEntrada, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(lerSaida, HANDLE_FLAG_INHERIT, 0);
  std::wstring linha =
      L"\"" + CaminhoDoSegurador() + L"\" \"" + plat::WidenFullPath(caminho) + L"\" " + plat::Widen(modo);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdInput = lerEntrada;
  inicio.hStdOutput = escreverSaida;
  inicio.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  BOOL criado = CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &inicio, &info);
  CloseHandle(lerEntrada);
  // While this process kept a writing end open, the read loop would not end if the child died
  // without a line.
  CloseHandle(escreverSaida);
  entrada_ = escreverEntrada;
  if (!criado) {
    estado_ = "CreateProcessW " + std::to_string(GetLastError());
    CloseHandle(lerSaida);
    return;
  }
  CloseHandle(info.hThread);
  processo_ = info.hProcess;
  // Its first line says whether it holds the file.
  char c;
  DWORD lidos = 0;
  while (ReadFile(lerSaida, &c, 1, &lidos, nullptr) && lidos == 1 && c != '\n')
    if (c != '\r') estado_ += c;
  CloseHandle(lerSaida);
}

void Segurador::Soltar() {
  // The input is closed before the wait, since that is the signal to finish. The wait is limited
  // to ten seconds, and the cleared handles let the destructor run after an explicit call.
  if (entrada_) {
    CloseHandle(entrada_);
    entrada_ = nullptr;
  }
  if (processo_) {
    WaitForSingleObject(processo_, 10000);
    CloseHandle(processo_);
    processo_ = nullptr;
  }
}

Segurador::~Segurador() { Soltar(); }
