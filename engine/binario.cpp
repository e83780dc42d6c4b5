#include "engine/binario.h"

#include "platform/files.h"

bool PareceBinario(std::string_view inicio) {
  if (inicio.size() > kInicioExaminado) inicio = inicio.substr(0, kInicioExaminado);
  // FF FE and FE FF start both UTF-16 marks and the little-endian UTF-32
  // mark; the big-endian UTF-32 mark starts with NUL bytes.
  if (inicio.starts_with("\xFF\xFE") || inicio.starts_with("\xFE\xFF")) return true;
  return inicio.find('\0') != std::string_view::npos;
}

bool ArquivoBinario(const std::string& caminho) {
  plat::File arquivo = plat::File::OpenRead(caminho);
  if (!arquivo.IsOpen()) return false;
  std::string inicio(kInicioExaminado, '\0');
  std::size_t lidos = 0;
  while (lidos < inicio.size()) {
    std::ptrdiff_t parte = arquivo.Read(inicio.data() + lidos, inicio.size() - lidos);
    if (parte < 0) return false;
    if (parte == 0) break;
    lidos += static_cast<std::size_t>(parte);
  }
  inicio.resize(lidos);
  return PareceBinario(inicio);
}
