/*
 * Settles what a file is read as from the requested encoding and its first bytes, and translates
 * encodings to display names and command-line words to requests. A UTF-16 request is obeyed even
 * without a mark, while the automatic one needs the mark. Every path through DecidirInicio also
 * fills in the binary flag, which does not stop an encoding from being reported beside it.
 */
#include "engine/texto/codificacao.h"

#include "engine/texto/binario.h"
#include "engine/texto/utf16.h"

namespace {
constexpr std::string_view kMarcaUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kMarcaLe = "\xFF\xFE";
constexpr std::string_view kMarcaBe = "\xFE\xFF";

TInicioCodificacao Utf16(std::string_view inicio, bool be, std::size_t marca) {
  TInicioCodificacao d;
  // A NUL character near the start is a binary file's, as in 8-bit text;
  // the UTF-32 mark FF FE 00 00 reads as the UTF-16 mark and a NUL.
  d.binario = TemNulUtf16(inicio, be, kInicioExaminado);
  d.codificacao = be ? TCodificacao::Utf16Be : TCodificacao::Utf16Le;
  d.marca = marca;
  return d;
}
}  // namespace

TInicioCodificacao DecidirInicio(TPedidoCodificacao pedido, std::string_view inicio) {
  TInicioCodificacao d;
  switch (pedido) {
    case TPedidoCodificacao::Bytes:
      d.binario = PareceBinario(inicio);
      d.codificacao = TCodificacao::Bytes;
      return d;
    // A mark of the other byte order is not counted: FE FF under a little-endian request leaves
    // marca at 0.
    case TPedidoCodificacao::Utf16Le: return Utf16(inicio, false, inicio.starts_with(kMarcaLe) ? 2 : 0);
    case TPedidoCodificacao::Utf16Be: return Utf16(inicio, true, inicio.starts_with(kMarcaBe) ? 2 : 0);
    case TPedidoCodificacao::Cp1252:
      // Only a NUL counts here, not the marks PareceBinario looks for, because FF and FE are
      // ordinary letters (ÿ, þ) in Windows-1252.
      d.binario = inicio.substr(0, kInicioExaminado).find('\0') != std::string_view::npos;
      d.codificacao = TCodificacao::Legada;
      return d;
    case TPedidoCodificacao::Utf8:
    case TPedidoCodificacao::Automatica: break;
  }
  // The marks come before the NUL test below, since ASCII letters in UTF-16 carry a NUL byte each
  // and would pass for binary.
  if (pedido == TPedidoCodificacao::Automatica) {
    if (inicio.starts_with(kMarcaLe)) return Utf16(inicio, false, 2);
    if (inicio.starts_with(kMarcaBe)) return Utf16(inicio, true, 2);
  }
  d.binario = inicio.substr(0, kInicioExaminado).find('\0') != std::string_view::npos;
  if (inicio.starts_with(kMarcaUtf8)) {
    d.codificacao = TCodificacao::Utf8Marca;
    d.marca = kMarcaUtf8.size();
  } else if (pedido == TPedidoCodificacao::Utf8) {
    d.codificacao = TCodificacao::Utf8;
  }
  // An automatic request without a mark arrives here with codificacao still empty.
  return d;
}

std::string NomeCodificacao(TCodificacao codificacao, const std::string& legada) {
  switch (codificacao) {
    case TCodificacao::Bytes: return "bytes";
    case TCodificacao::Utf8: return "UTF-8";
    case TCodificacao::Utf8Marca: return "UTF-8 BOM";
    case TCodificacao::Utf16Le: return "UTF-16 LE";
    case TCodificacao::Utf16Be: return "UTF-16 BE";
    case TCodificacao::Legada: return legada;
    case TCodificacao::AsciiCompativel: return "UTF-8/" + legada;
  }
  return {};
}

std::optional<TPedidoCodificacao> PedidoCodificacao(std::string_view nome) {
  if (nome == "auto") return TPedidoCodificacao::Automatica;
  if (nome == "utf-8") return TPedidoCodificacao::Utf8;
  if (nome == "utf-16le") return TPedidoCodificacao::Utf16Le;
  if (nome == "utf-16be") return TPedidoCodificacao::Utf16Be;
  if (nome == "cp1252") return TPedidoCodificacao::Cp1252;
  if (nome == "bytes") return TPedidoCodificacao::Bytes;
  return std::nullopt;
}
