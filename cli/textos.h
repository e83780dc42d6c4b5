// The texts only the command-line tool shows. Named texts like the window's,
// read when shown.
#pragma once

#include "catalogs/named_text.h"

namespace zreplacecli {
extern TNamedText suso;
extern TNamedText sopcaodesconhecida;
extern TNamedText snumeroargumentos;
extern TNamedText ssimnao;
extern TNamedText sprogresso;
extern TNamedText sregravado;
extern TNamedText sbinario;
extern TNamedText socorrencias;
extern TNamedText sbinariosimulacao;
extern TNamedText stotalsimulacao;
extern TNamedText snaoarquivo;
extern TNamedText soutronome;
extern TNamedText scausa;
extern TNamedText sresumo;
}  // namespace zreplacecli
