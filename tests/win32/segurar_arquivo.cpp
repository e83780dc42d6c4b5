// Holds one file open the way another program would (a virus scanner, an
// indexer, an editor), with the sharing it is told, until its standard
// input closes or gives a line. Prints "pronto" once the file is held, or
// the error code when it cannot be opened.
//
//   zr_segurar_arquivo PATH nenhum|leitura|leitura+gravacao|tudo
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("uso: zr_segurar_arquivo CAMINHO nenhum|leitura|leitura+gravacao|tudo\n", stderr);
    return 2;
  }
  const std::wstring modo = argv[2];
  DWORD compartilha = 0;
  if (modo == L"leitura")
    compartilha = FILE_SHARE_READ;
  else if (modo == L"leitura+gravacao")
    compartilha = FILE_SHARE_READ | FILE_SHARE_WRITE;
  else if (modo == L"tudo")
    compartilha = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  else if (modo != L"nenhum")
    return 2;
  HANDLE arquivo =
      CreateFileW(argv[1], GENERIC_READ, compartilha, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (arquivo == INVALID_HANDLE_VALUE) {
    std::printf("erro %lu\n", GetLastError());
    std::fflush(stdout);
    return 1;
  }
  std::puts("pronto");
  std::fflush(stdout);
  char linha[16];
  std::fgets(linha, sizeof linha, stdin);
  CloseHandle(arquivo);
  return 0;
}
