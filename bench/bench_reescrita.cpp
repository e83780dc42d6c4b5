// The streaming rewrite of one text, without the file system: bytes per
// second through both normalisations and the replacement, on text shaped
// like the comparison corpora (A: 80-byte LF lines with "alpha" about once a
// line; B: a third of the bytes "a"; CRLF: A with CR LF breaks already;
// accents: A with one word in ten Portuguese with accents, so that nearly
// every line holds bytes above ASCII and case-ignoring takes the folded copy).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/texto/reescrita_fluxo.h"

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

void Reescrita(benchmark::State& state, const std::string& texto, const char* localizar,
               const char* substituir, bool ignorarCaixa) {
  TReescritaFluxo fluxo(localizar, substituir, TOpcoesSubstituicao{true, ignorarCaixa});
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

void A_caixa(benchmark::State& s) { Reescrita(s, A(), "alpha", "omega", false); }
void A_semcaixa(benchmark::State& s) { Reescrita(s, A(), "alpha", "omega", true); }
void Aacentos_caixa(benchmark::State& s) { Reescrita(s, Aacentos(), "alpha", "omega", false); }
void Aacentos_semcaixa(benchmark::State& s) { Reescrita(s, Aacentos(), "alpha", "omega", true); }
void Acrlf_caixa(benchmark::State& s) { Reescrita(s, Acrlf(), "alpha", "omega", false); }
void A_quebra_na_busca(benchmark::State& s) { Reescrita(s, A(), "a\r\n", "a\n", false); }
void B_caixa(benchmark::State& s) { Reescrita(s, B(), "a", "bb", false); }
void B_semcaixa(benchmark::State& s) { Reescrita(s, B(), "a", "bb", true); }

}  // namespace

BENCHMARK(A_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(A_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(Aacentos_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(Aacentos_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK(Acrlf_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(A_quebra_na_busca)->Unit(benchmark::kMillisecond);
BENCHMARK(B_caixa)->Unit(benchmark::kMillisecond);
BENCHMARK(B_semcaixa)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
