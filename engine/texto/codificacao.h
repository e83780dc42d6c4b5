// Which encoding a file is rewritten in, decided the same way every time:
// a byte-order mark decides; otherwise valid UTF-8 is UTF-8; otherwise the
// file is in the legacy code page. UTF-16 without a mark and UTF-32 stay
// binary. A file that mixes UTF-8 characters of several bytes with stray
// bytes is UTF-8 to a search or replacement beyond ASCII, its stray bytes
// copied as they are; to an ASCII one it is a code-page file, whose UTF-8
// reads as code-page characters (ã as "Ã£"). Every byte outside a match is
// copied as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the user asks for (the command line's --encoding).
enum class TPedidoCodificacao {
  Automatica,
  Utf8,
  Utf16Le,
  Utf16Be,
  Cp1252,
  Bytes,  // the bytes as they are: no mark is looked for, the search is compared byte for byte
};

// What a file is read as.
enum class TCodificacao {
  Bytes,
  Utf8,
  Utf8Marca,  // UTF-8 after a byte-order mark, which stays out of every match
  Utf16Le,
  Utf16Be,
  Legada,  // the legacy code page
  // Not examined: the search and the replacement are ASCII and read alike
  // in UTF-8 and in the code page, so either reading gives the same bytes.
  AsciiCompativel,
};

// What the file's first bytes already tell.
struct TInicioCodificacao {
  bool binario = false;
  // Empty when only the whole file can tell (UTF-8 or the code page).
  std::optional<TCodificacao> codificacao;
  std::size_t marca = 0;  // bytes of the byte-order mark
};

// `inicio`: the file's first bytes (at least kInicioExaminado of them, or
// the whole file).
TInicioCodificacao DecidirInicio(TPedidoCodificacao pedido, std::string_view inicio);

// "UTF-8", "UTF-16 LE", ...; `legada` names the code page.
std::string NomeCodificacao(TCodificacao codificacao, const std::string& legada);

// The command line's name of a request ("utf-16le"), and back.
std::optional<TPedidoCodificacao> PedidoCodificacao(std::string_view nome);
