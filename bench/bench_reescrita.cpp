// The streaming rewrite of one text, without the file system: bytes per
// second through both normalisations and the replacement, on text shaped
// like the comparison corpora (A: 80-byte LF lines with "alpha" about once a
// line; B: a third of the bytes "a"; CRLF: A with CR LF breaks already;
// accents: A with one word in ten Portuguese with accents, so that nearly
// every line holds bytes above ASCII and case-ignoring takes the folded copy).
// The encodings: the accented text in Windows-1252 and A and the accented
// text in UTF-16 LE through TReescritaCodificada, and the validators that
// decide a file's encoding on their own. The preview's rewrite, its report
// attached, on A and on A as one line.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/execucao/codificacao_arquivo.h"
#include "engine/texto/reescrita_codificada.h"
#include "engine/texto/reescrita_fluxo.h"
#include "engine/texto/relato_trocas.h"
#include "engine/texto/utf16.h"
#include "engine/texto/utf8_valido.h"

namespace {

constexpr std::size_t kTamanho = 32 << 20;
constexpr std::size_t kBloco = 128 * 1024;  // as the file reader delivers

std::string CorpusA(bool crlf, bool acentos = false) {
  const char* palavras[] = {"lorem", "ipsum", "dolor", "sit",   "amet",
                            "beta",  "gamma", "delta", "Alpha", acentos ? "ação" : "kappa"};
  std::mt19937 rng(1);
  std::string texto;
  while (texto.size() < kTamanho) {
    std::string linha;
    const std::size_t alpha = rng() % 10;
    for (std::size_t i = 0; linha.size() < 70; ++i) {
      if (i == alpha) linha += "alpha ";
      linha += palavras[rng() % 10];
      linha += ' ';
    }
    linha.resize(79);
    texto += linha;
    texto += crlf ? "\r\n" : "\n";
  }
  texto.resize(kTamanho);
  return texto;
}

std::string CorpusB() {
  std::mt19937 rng(2);
  const char outros[] = "bcdefgh\n";
  std::string texto(kTamanho, ' ');
  for (char& c : texto) c = rng() % 3 == 0 ? 'a' : outros[rng() % 8];
  return texto;
}

class TDescarte final : public TGravador {
 public:
  bool Gravar(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};

// The text through `fluxo` in the file reader's blocks, over and over.
template <class Fluxo>
void Medir(benchmark::State& state, Fluxo& fluxo, const std::string& texto) {
  TDescarte descarte;
  for (auto _ : state) {
    fluxo.Comecar(descarte);
    for (std::size_t pos = 0; pos < texto.size(); pos += kBloco)
      fluxo.Processar(std::string_view(texto).substr(pos, kBloco));
    fluxo.Terminar();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texto.size()));
  state.counters["ocorrencias"] = static_cast<double>(fluxo.Ocorrencias());
}

void Reescrita(benchmark::State& state, const std::string& texto, const char* localizar,
               const char* substituir, bool ignorarCaixa) {
  TReescritaFluxo fluxo(localizar, substituir, TOpcoesSubstituicao{true, ignorarCaixa});
  Medir(state, fluxo, texto);
}

// The preview's cost: the same rewrite with its report attached, every
// report taken and dropped.
class TDescarteRelato final : public TRelatoTrocas {
 public:
  void Trecho(const TTrecho& trecho) override { benchmark::DoNotOptimize(trecho.antes.data()); }
};

void Relato(benchmark::State& state, const std::string& texto, const char* localizar, const char* substituir,
            bool ignorarCaixa) {
  TReescritaFluxo fluxo(localizar, substituir, TOpcoesSubstituicao{true, ignorarCaixa});
  TDescarteRelato relato;
  fluxo.Relatar(&relato);
  Medir(state, fluxo, texto);
}

const std::string& A() {
  static const std::string texto = CorpusA(false);
  return texto;
}
const std::string& Acrlf() {
  static const std::string texto = CorpusA(true);
  return texto;
}
const std::string& Aacentos() {
  static const std::string texto = CorpusA(false, true);
  return texto;
}
const std::string& B() {
  static const std::string texto = CorpusB();
  return texto;
}

// A without its breaks: one line of 32 MiB.
const std::string& LinhaUnica() {
  static const std::string texto = [] {
    std::string t = CorpusA(false);
    for (char& c : t)
      if (c == '\n') c = ' ';
    return t;
  }();
  return texto;
}

// The same text in another encoding: Windows-1252 (every character of the
// accented corpus is in it), or UTF-16 LE after its mark.
std::string Em(const std::string& utf8, TCodificacao codificacao) {
  std::string saida;
  if (codificacao == TCodificacao::Legada) {
    CodigoLegado(TPedidoCodificacao::Cp1252).Converter(utf8, saida);
    return saida;
  }
  TCodificadorUtf16 codificador;
  struct TJunta final : TGravador {
    std::string& s;
    explicit TJunta(std::string& d) : s(d) {}
    bool Gravar(std::string_view b) override {
      s.append(b);
      return true;
    }
  } junta(saida);
  saida = "\xFF\xFE";
  codificador.Iniciar(&junta, false);
  codificador.Gravar(utf8);
  return saida;
}

void Codificada(benchmark::State& state, const std::string& texto, TCodificacao codificacao,
                const char* localizar, const char* substituir, bool ignorarCaixa) {
  TReescritaCodificada fluxo(localizar, substituir, TOpcoesSubstituicao{true, ignorarCaixa});
  fluxo.Preparar(codificacao, codificacao == TCodificacao::Utf16Le ? 2 : 0,
                 CodigoLegado(TPedidoCodificacao::Cp1252), false);
  Medir(state, fluxo, texto);
}

const std::string& W1252() {
  static const std::string texto = Em(Aacentos(), TCodificacao::Legada);
  return texto;
}
const std::string& U16A() {
  static const std::string texto = Em(A(), TCodificacao::Utf16Le);
  return texto;
}
const std::string& U16Aacentos() {
  static const std::string texto = Em(Aacentos(), TCodificacao::Utf16Le);
  return texto;
}

void A_caixa(benchmark::State& s) { Reescrita(s, A(), "alpha", "omega", false); }
void A_semcaixa(benchmark::State& s) { Reescrita(s, A(), "alpha", "omega", true); }
void Aacentos_caixa(benchmark::State& s) { Reescrita(s, Aacentos(), "alpha", "omega", false); }
void Aacentos_semcaixa(benchmark::State& s) { Reescrita(s, Aacentos(), "alpha", "omega", true); }
void Acrlf_caixa(benchmark::State& s) { Reescrita(s, Acrlf(), "alpha", "omega", false); }
void A_quebra_na_busca(benchmark::State& s) { Reescrita(s, A(), "a\r\n", "a\n", false); }
void B_caixa(benchmark::State& s) { Reescrita(s, B(), "a", "bb", false); }
void B_semcaixa(benchmark::State& s) { Reescrita(s, B(), "a", "bb", true); }
void Aacentos_acento_caixa(benchmark::State& s) { Reescrita(s, Aacentos(), "ação", "acao", false); }
void Aacentos_acento_semcaixa(benchmark::State& s) { Reescrita(s, Aacentos(), "ação", "acao", true); }
void W1252_acento_caixa(benchmark::State& s) {
  Codificada(s, W1252(), TCodificacao::Legada, "ação", "acao", false);
}
void W1252_acento_semcaixa(benchmark::State& s) {
  Codificada(s, W1252(), TCodificacao::Legada, "ação", "acao", true);
}
void U16_A_caixa(benchmark::State& s) {
  Codificada(s, U16A(), TCodificacao::Utf16Le, "alpha", "omega", false);
}
void U16_A_semcaixa(benchmark::State& s) {
  Codificada(s, U16A(), TCodificacao::Utf16Le, "alpha", "omega", true);
}
void U16_Aacentos_acento_semcaixa(benchmark::State& s) {
  Codificada(s, U16Aacentos(), TCodificacao::Utf16Le, "ação", "acao", true);
}

void A_relato_caixa(benchmark::State& s) { Relato(s, A(), "alpha", "omega", false); }
void A_relato_semcaixa(benchmark::State& s) { Relato(s, A(), "alpha", "omega", true); }
void LinhaUnica_relato(benchmark::State& s) { Relato(s, LinhaUnica(), "alpha", "omega", false); }

// The pass that decides a file without a mark (UTF-8 or the code page) when
// the search or the replacement is beyond ASCII, and the one that checks a
// UTF-16 file's surrogates.
void Validar(benchmark::State& state, const std::string& texto, bool utf16) {
  for (auto _ : state) {
    bool valido;
    if (utf16) {
      TValidadorUtf16 v;
      v.Iniciar(false);
      for (std::size_t pos = 0; pos < texto.size(); pos += kBloco)
        v.Processar(std::string_view(texto).substr(pos, kBloco));
      valido = v.Terminar();
    } else {
      TValidadorUtf8 v;
      for (std::size_t pos = 0; pos < texto.size(); pos += kBloco)
        v.Processar(std::string_view(texto).substr(pos, kBloco));
      valido = v.Terminar();
    }
    benchmark::DoNotOptimize(valido);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texto.size()));
}
void ValidarUtf8_A(benchmark::State& s) { Validar(s, A(), false); }
void ValidarUtf8_Aacentos(benchmark::State& s) { Validar(s, Aacentos(), false); }
void ValidarUtf8_W1252(benchmark::State& s) { Validar(s, W1252(), false); }
void ValidarUtf16_Aacentos(benchmark::State& s) { Validar(s, U16Aacentos(), true); }

}  // namespace

BENCHMARK(A_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(A_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(Aacentos_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(Aacentos_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(Acrlf_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(A_quebra_na_busca)->Unit(benchmark::kMillisecond);
BENCHMARK(B_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(B_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(Aacentos_acento_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(Aacentos_acento_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(W1252_acento_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(W1252_acento_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(U16_A_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(U16_A_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(U16_Aacentos_acento_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(A_relato_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(A_relato_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(LinhaUnica_relato)->Unit(benchmark::kMillisecond);
BENCHMARK(ValidarUtf8_A)->Unit(benchmark::kMillisecond);
BENCHMARK(ValidarUtf8_Aacentos)->Unit(benchmark::kMillisecond);
BENCHMARK(ValidarUtf8_W1252)->Unit(benchmark::kMillisecond);
BENCHMARK(ValidarUtf16_Aacentos)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
