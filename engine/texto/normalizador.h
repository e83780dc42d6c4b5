// The line model applied to a stream: the bytes NormalizarQuebras gives for
// a whole text, produced piece by piece with no line ever held whole.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/texto/bytes.h"

// Position of the first CR or LF in [inicio, fim), or fim.
const char* ProximaQuebra(const char* inicio, const char* fim);

class TNormalizador {
 public:
  // Appends to `saida` the normalised form of `pedaco`, the text's next bytes.
  void Processar(std::string_view pedaco, TBytes& saida);
  // Ends the text: a last line without a break gets its CR LF. Ready for a
  // new text afterwards.
  void Terminar(TBytes& saida);

 private:
  bool aposCr_ = false;       // the last byte was a CR: an LF now belongs to it
  bool linhaAberta_ = false;  // bytes since the last break
};
