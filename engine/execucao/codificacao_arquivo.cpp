#include "engine/execucao/codificacao_arquivo.h"

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "engine/execucao/arquivos.h"
#include "engine/texto/binario.h"
#include "platform/codepage.h"
#include "platform/file_position.h"

namespace {

constexpr std::size_t kBloco = 128 * 1024;

TPaginaCodigo Pagina(const plat::CodePage& pagina) {
  TPaginaCodigo p;
  p.nome = pagina.name;
  for (std::size_t b = 0; b < 256; ++b)
    p.caracteres[b] = pagina.characters[b] == plat::kNoCharacter ? kSemCaractere : pagina.characters[b];
  if (pagina.double_byte) p.duplos = TDuplos{pagina.lead_bytes, pagina.trail_bytes};
  p.pares = pagina.pairs;
  return p;
}

// Up to `bloco` bytes more into `destino`; true at the end of the file.
bool LerBloco(plat::File& arquivo, TBytes& destino, const std::string& caminho) {
  std::ptrdiff_t lidos = arquivo.Read(destino.Reservar(kBloco), kBloco);
  if (lidos < 0) ErroLeitura(caminho, plat::LastSystemError());
  destino.Avancar(static_cast<std::size_t>(lidos));
  return lidos == 0;
}

// Hands `examinar` every piece of the file after `inicio` until it says
// stop, then reads the first bytes again from the start.
template <class Examinar>
void ExaminarResto(plat::File& arquivo, TBytes& inicio, bool& lido, const std::string& caminho,
                   Examinar&& examinar) {
  if (lido) return;
  for (;;) {
    inicio.Limpar();
    if (LerBloco(arquivo, inicio, caminho) || !examinar(inicio.Vista())) break;
  }
  if (!plat::RewindFile(arquivo)) ErroLeitura(caminho, plat::LastSystemError());
  inicio.Limpar();
  lido = false;
  while (inicio.Tamanho() < kInicioExaminado && !lido) lido = LerBloco(arquivo, inicio, caminho);
}

}  // namespace

const TCodigoLegado& CodigoLegado(TPedidoCodificacao pedido) {
  static const TCodigoLegado cp1252(Pagina(plat::Windows1252()));
  static const TCodigoLegado sistema(Pagina(plat::SystemCodePage()));
  return pedido == TPedidoCodificacao::Cp1252 ? cp1252 : sistema;
}

bool EscolherCodificacao(const std::string& caminho, plat::File& arquivo, TBytes& inicio, bool& lido,
                         const TEscolhaCodificacao& escolha, TReescritaCodificada& fluxo) {
  const TInicioCodificacao decisao = DecidirInicio(escolha.pedido, inicio.Vista());
  if (decisao.binario) return false;
  const TCodigoLegado& legado = CodigoLegado(escolha.pedido);
  TCodificacao codificacao = TCodificacao::AsciiCompativel;
  if (decisao.codificacao) {
    codificacao = *decisao.codificacao;
  } else if (!fluxo.DispensaExame(legado)) {
    // A search or replacement beyond ASCII in a UTF-8 file with a few stray
    // bytes (an é saved by an old editor as E9) would find nothing in the
    // code page's reading, and would write code-page bytes into UTF-8 text:
    // such a file is UTF-8, its stray bytes copied as they are. An ASCII
    // search reads it in the code page, as any file that is not UTF-8.
    const bool misto = fluxo.AlemDoAscii();
    // Text of a double-byte code page holds many pairs that read as UTF-8
    // (a half-width katakana before a kanji's lead byte), so there the file
    // is counted to its end and takes more UTF-8 characters than strays.
    const bool duplo = legado.Duplos() != nullptr;
    TValidadorUtf8 validador(misto, duplo);
    validador.Processar(inicio.Vista());
    if (validador.Indeciso())
      ExaminarResto(arquivo, inicio, lido, caminho, [&](std::string_view pedaco) {
        validador.Processar(pedaco);
        return validador.Indeciso();
      });
    const std::size_t multibytes = validador.Multibytes(), avulsos = validador.Avulsos();
    const bool utf8ComAvulsos = misto && multibytes > 0 && (!duplo || multibytes > avulsos);
    codificacao = validador.Terminar() || utf8ComAvulsos ? TCodificacao::Utf8 : TCodificacao::Legada;
  }
  if (!fluxo.Preparar(codificacao, decisao.marca, legado, escolha.informar))
    throw TErro(
        Formatar(umain::stextonaocodificavel, {caminho, NomeCodificacao(codificacao, legado.Nome())}));
  if (codificacao == TCodificacao::Utf16Le || codificacao == TCodificacao::Utf16Be) {
    TValidadorUtf16 validador;
    validador.Iniciar(codificacao == TCodificacao::Utf16Be);
    validador.Processar(inicio.Vista().substr(decisao.marca));
    if (validador.Valido())
      ExaminarResto(arquivo, inicio, lido, caminho, [&](std::string_view pedaco) {
        validador.Processar(pedaco);
        return validador.Valido();
      });
    if (!validador.Terminar())
      throw TErro(
          Formatar(umain::scodificacaoinvalida, {caminho, NomeCodificacao(codificacao, legado.Nome())}));
  }
  return true;
}
