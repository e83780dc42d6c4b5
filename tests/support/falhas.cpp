/*
 * Puts a byte budget on the seam's read or write entry: the wrappers shorten a request to what is
 * left, pass it to the system's own call, and return -1 once the budget is spent.
 */
#include "support/falhas.h"

#include "platform/seam.h"

namespace {

std::size_t restante = 0;

std::size_t Parte(std::size_t n) { return n < restante ? n : restante; }

// Charges only bytes really moved, so a failed or empty call leaves the budget as it was.
std::ptrdiff_t Conta(std::ptrdiff_t feito) {
  if (feito > 0) restante -= static_cast<std::size_t>(feito);
  return feito;
}

std::ptrdiff_t Ler(intptr_t h, void* b, std::size_t n) {
  return restante == 0 ? -1 : Conta(plat::seam::System().read(h, b, Parte(n)));
}

std::ptrdiff_t Gravar(intptr_t h, const void* d, std::size_t n) {
  return restante == 0 ? -1 : Conta(plat::seam::System().write(h, d, Parte(n)));
}

}  // namespace

void FalhaNoSeam::Armar(Tipo tipo, std::size_t limite) {
  restante = limite;
  if (tipo == Leitura)
    plat::seam::calls.read = &Ler;
  else
    plat::seam::calls.write = &Gravar;
}

void FalhaNoSeam::Desarmar() {
  plat::seam::calls.read = plat::seam::System().read;
  plat::seam::calls.write = plat::seam::System().write;
}
