// libFuzzer target: the streaming rewrite gives the bytes and the count of
// the tests' own plain transcription of the rules (support/referencia.h,
// which shares no code with the engine) for any search, replacement, options
// and cuts between pieces, in every encoding a file is read in, and a
// pipeline that is reused for a second text gives them again. For UTF-8 the
// whole-text replacement, SubstituirTexto, gives them too.
//
// Input: flags byte (bit 0 ignore case, bit 1 every occurrence), search
// length, replacement length, cut seed, encoding selector (UTF-8,
// Windows-1252, UTF-16 LE, UTF-16 BE, Japanese 932), then the search, the
// replacement and the text. For a code page the search and the replacement
// are given in its bytes (a character of two bytes, which the rewrite
// refuses, included); for UTF-16 they are given as UTF-8, and the text's
// unpaired surrogates are mended and an odd last byte dropped, as the file
// would have been refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/texto/linhas.h"
#include "engine/texto/reescrita_codificada.h"
#include "engine/texto/reescrita_fluxo.h"
#include "engine/texto/substituir_texto.h"
#include "support/referencia.h"
#include "support/texto_inteiro.h"

namespace {

class TColetor final : public TGravador {
 public:
  bool Gravar(std::string_view bytes) override {
    texto.append(bytes);
    return true;
  }
  std::string texto;
};

template <class Fluxo>
std::string EmPedacos(Fluxo& fluxo, std::string_view texto, uint32_t semente) {
  TColetor coletor;
  fluxo.Comecar(coletor);
  for (std::size_t pos = 0; pos < texto.size();) {
    semente = semente * 1103515245u + 12345u;
    // Mostly small pieces, now and then a large one.
    std::size_t n = (semente >> 16) % 8 == 0 ? 1 + (semente >> 8) % 4096 : 1 + (semente >> 20) % 17;
    n = std::min(n, texto.size() - pos);
    if (!fluxo.Processar(texto.substr(pos, n))) __builtin_trap();
    pos += n;
  }
  if (!fluxo.Terminar()) __builtin_trap();
  return coletor.texto;
}

TCodigoLegado Codigo(const referencia::TPagina& ref, const char* nome, bool duplo) {
  TPaginaCodigo p;
  p.nome = nome;
  for (unsigned b = 0; b < 256; ++b)
    p.caracteres[b] = ref.caracteres[b] == referencia::kSem ? kSemCaractere : ref.caracteres[b];
  if (duplo) p.duplos = TDuplos{ref.lider, ref.segundo};
  return TCodigoLegado(p);
}

const TCodigoLegado& Cp1252() {
  static const TCodigoLegado codigo = Codigo(referencia::Cp1252(), "Windows-1252", false);
  return codigo;
}

const TCodigoLegado& Cp932() {
  static const TCodigoLegado codigo = Codigo(referencia::Cp932(), "cp932", true);
  return codigo;
}

// Valid UTF-16: an even number of bytes, each unpaired surrogate made 'x'.
std::string Utf16Valido(std::string_view bytes, bool be) {
  std::string t(bytes.substr(0, bytes.size() & ~std::size_t{1}));
  auto unidade = [&](std::size_t i) -> unsigned {
    const unsigned a = static_cast<unsigned char>(t[i]), b = static_cast<unsigned char>(t[i + 1]);
    return be ? (a << 8) | b : (b << 8) | a;
  };
  for (std::size_t i = 0; i < t.size(); i += 2) {
    const unsigned u = unidade(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 2 < t.size() && unidade(i + 2) >= 0xDC00 &&
        unidade(i + 2) <= 0xDFFF) {
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      t[i] = be ? '\0' : 'x';
      t[i + 1] = be ? 'x' : '\0';
    }
  }
  return t;
}

void CompararCodificada(std::string_view localizar, std::string_view substituir, TOpcoesSubstituicao opcoes,
                        TCodificacao codificacao, std::size_t marca, const TCodigoLegado& legado,
                        std::string_view texto, const std::optional<referencia::TResultado>& esperado,
                        uint32_t semente) {
  TReescritaCodificada fluxo(localizar, substituir, opcoes);
  if (fluxo.Preparar(codificacao, marca, legado, false) != esperado.has_value()) __builtin_trap();
  if (!esperado) return;
  if (EmPedacos(fluxo, texto, semente) != esperado->texto) __builtin_trap();
  if (fluxo.Ocorrencias() != esperado->ocorrencias) __builtin_trap();
  if (EmPedacos(fluxo, texto, semente ^ 0x5a5a) != esperado->texto) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  TOpcoesSubstituicao opcoes;
  opcoes.IgnorarCaixa = data[0] & 1;
  opcoes.SubstituirTodas = data[0] & 2;
  std::size_t nl = 1 + data[1] % 16, ns = data[2] % 16;
  uint32_t semente = data[3];
  const unsigned selecao = data[4] % 5;
  std::string_view resto(reinterpret_cast<const char*>(data) + 5, size - 5);
  if (resto.size() < nl + ns) return 0;
  std::string_view localizar = resto.substr(0, nl);
  std::string_view substituir = resto.substr(nl, ns);
  std::string_view texto = resto.substr(nl + ns);
  const bool todas = opcoes.SubstituirTodas, caixa = opcoes.IgnorarCaixa;

  switch (selecao) {
    case 0: {
      const referencia::TResultado esperado =
          referencia::Reescrever(texto, localizar, substituir, todas, caixa);
      TReescritaFluxo fluxo(localizar, substituir, opcoes);
      if (EmPedacos(fluxo, texto, semente) != esperado.texto) __builtin_trap();
      if (fluxo.Ocorrencias() != esperado.ocorrencias) __builtin_trap();
      if (EmPedacos(fluxo, texto, semente ^ 0x5a5a) != esperado.texto) __builtin_trap();
      if (NormalizarQuebras(SubstituirTexto(NormalizarQuebras(texto), localizar, substituir, opcoes)) !=
          esperado.texto)
        __builtin_trap();
      // The same through the encoded rewrite, after a byte-order mark.
      const std::string comMarca = "\xEF\xBB\xBF" + std::string(texto);
      CompararCodificada(localizar, substituir, opcoes, TCodificacao::Utf8Marca, 3, Cp1252(), comMarca,
                         referencia::TResultado{"\xEF\xBB\xBF" + esperado.texto, esperado.ocorrencias},
                         semente);
      break;
    }
    case 1:
    case 4: {
      const referencia::TPagina& pagina = selecao == 1 ? referencia::Cp1252() : referencia::Cp932();
      const TCodigoLegado& legado = selecao == 1 ? Cp1252() : Cp932();
      const std::string l = referencia::DaPagina(localizar, pagina),
                        s = referencia::DaPagina(substituir, pagina);
      CompararCodificada(l, s, opcoes, TCodificacao::Legada, 0, legado, texto,
                         referencia::ReescreverPagina(texto, l, s, todas, caixa, pagina), semente);
      break;
    }
    case 2:
    case 3: {
      const bool be = selecao == 3;
      const std::string valido = Utf16Valido(texto, be);
      auto esperado = referencia::ReescreverUtf16(valido, localizar, substituir, todas, caixa, be);
      const std::string marca = be ? "\xFE\xFF" : "\xFF\xFE";
      if (esperado) esperado->texto = marca + esperado->texto;
      CompararCodificada(localizar, substituir, opcoes, be ? TCodificacao::Utf16Be : TCodificacao::Utf16Le, 2,
                         Cp1252(), marca + valido, esperado, semente);
      break;
    }
  }
  return 0;
}
