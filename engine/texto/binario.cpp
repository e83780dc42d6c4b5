#include "engine/texto/binario.h"

bool PareceBinario(std::string_view inicio) {
  if (inicio.size() > kInicioExaminado) inicio = inicio.substr(0, kInicioExaminado);
  // FF FE and FE FF start both UTF-16 marks and the little-endian UTF-32
  // mark; the big-endian UTF-32 mark starts with NUL bytes.
  if (inicio.starts_with("\xFF\xFE") || inicio.starts_with("\xFE\xFF")) return true;
  return inicio.find('\0') != std::string_view::npos;
}
