// The text replacement as a rewrite runs it, at several text sizes: the
// streaming rewrite (TReescritaFluxo, line breaks normalised on both sides of
// the replacement) fed in the file reader's blocks, its output handed on and
// dropped. Bytes per second should stay flat as the text grows, whether
// matches are dense or rare.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <utility>

#include "engine/texto/reescrita_fluxo.h"

namespace {

constexpr std::size_t kBloco = 128 * 1024;  // as the file reader delivers

enum class Tipo { denso, esparso, acentos };

// Dense: one match every 3 bytes ("ab " repeated, some "AB " for the
// case-ignoring search). Sparse: words of letters with "Zentavolo" about
// every 8 KiB; with accents, one letter in five is a two-byte Portuguese one.
const std::string& Texto(Tipo tipo, std::size_t tamanho) {
  static std::map<std::pair<Tipo, std::size_t>, std::string> textos;
  std::string& texto = textos[{tipo, tamanho}];
  const bool denso = tipo == Tipo::denso;
  const char* const acentos[] = {"á", "ã", "ç", "é", "ê", "í", "ó", "õ", "ú", "Ç"};
  if (!texto.empty()) return texto;
  std::mt19937 rng(1);
  texto.reserve(tamanho + 64);
  if (denso) {
    while (texto.size() < tamanho) texto += rng() % 4 ? "ab " : "AB ";
  } else {
    std::size_t proxima = 8192;
    while (texto.size() < tamanho) {
      if (texto.size() >= proxima) {
        texto += rng() % 2 ? "zentavolo " : "Zentavolo ";
        proxima += 8192;
      }
      const int letras = 2 + rng() % 8;
      for (int k = 0; k < letras; ++k) {
        if (tipo == Tipo::acentos && rng() % 5 == 0) {
          texto += acentos[rng() % 10];
        } else {
          texto += static_cast<char>('a' + rng() % 25);
        }
      }
      texto += rng() % 12 ? " " : "\r\n";
    }
  }
  texto.resize(tamanho);
  return texto;
}

class TDescarte final : public TGravador {
 public:
  bool Gravar(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};

void Substituir(benchmark::State& state, Tipo tipo, bool ignorarCaixa) {
  const std::string_view texto = Texto(tipo, static_cast<std::size_t>(state.range(0)));
  const bool denso = tipo == Tipo::denso;
  const char* localizar = denso ? "ab" : "zentavolo";
  const char* substituir = denso ? "xyz" : "Zentavolo Replace";
  TReescritaFluxo fluxo(localizar, substituir, TOpcoesSubstituicao{true, ignorarCaixa});
  TDescarte descarte;
  for (auto _ : state) {
    fluxo.Comecar(descarte);
    for (std::size_t pos = 0; pos < texto.size(); pos += kBloco) fluxo.Processar(texto.substr(pos, kBloco));
    fluxo.Terminar();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["ocorrencias"] = static_cast<double>(fluxo.Ocorrencias());
}

void Tamanhos(benchmark::internal::Benchmark* b) {
  for (int mib : {1, 4, 16, 64}) b->Arg(std::int64_t{mib} << 20);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(Substituir, denso_caixa, Tipo::denso, false)->Apply(Tamanhos);
BENCHMARK_CAPTURE(Substituir, denso_sem_caixa, Tipo::denso, true)->Apply(Tamanhos);
BENCHMARK_CAPTURE(Substituir, esparso_caixa, Tipo::esparso, false)->Apply(Tamanhos);
BENCHMARK_CAPTURE(Substituir, esparso_sem_caixa, Tipo::esparso, true)->Apply(Tamanhos);
BENCHMARK_CAPTURE(Substituir, acentos_sem_caixa, Tipo::acentos, true)->Apply(Tamanhos);

}  // namespace

BENCHMARK_MAIN();
