// The regular expressions on one long line: patterns that take backtracking
// searches exponential or quadratic time, at 1 MB and 10 MB, so that the
// time per byte can be compared (linear: the same), and an ordinary search
// for scale. Fed in pieces of 64 KiB as the streaming rewrite would.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/regex/regex.h"

namespace {

void Buscar(benchmark::State& state, const char* padrao, std::string_view texto, bool ignorarCaixa = false) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<TCaractere> linha(n);
  for (std::size_t i = 0; i < n; ++i) linha[i] = {static_cast<char32_t>(texto[i % texto.size()]), i};
  const TRegex regex(padrao, ignorarCaixa);
  std::size_t ocorrencias = 0;
  for (auto _ : state) {
    TBuscaRegex busca(regex);
    TOcorrenciaRegex o;
    for (std::size_t i = 0; i < n; i += 65536) {
      busca.Alimentar(std::span(linha).subspan(i, std::min<std::size_t>(65536, n - i)));
      while (busca.Proxima(o)) ++ocorrencias;
    }
    busca.Terminar(n);
    while (busca.Proxima(o)) ++ocorrencias;
  }
  benchmark::DoNotOptimize(ocorrencias);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

constexpr std::int64_t kMB = 1000 * 1000;

void EstrelaDeEstrela(benchmark::State& s) { Buscar(s, "(a*)*b", "a"); }
void AlternativaSobreposta(benchmark::State& s) { Buscar(s, "(a|aa)+c", "a"); }
void MaisDeMais(benchmark::State& s) { Buscar(s, "(x+x+)+y", "x"); }
// No thread survives most characters: the first-character filter skips them.
void Literal(benchmark::State& s) { Buscar(s, "needle\\d+", "a"); }
// Every character starts a thread that matches: one match per character.
void PalavraCaixa(benchmark::State& s) { Buscar(s, "\\w", "a", true); }
// A match every 20 characters, as "alpha" in corpus A but denser: the cost
// of each match (threads started, groups saved, the match handed over).
void Casamentos(benchmark::State& s) { Buscar(s, "alph(a|e)", "lorem alpha ipsum x "); }

}  // namespace

BENCHMARK(EstrelaDeEstrela)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(AlternativaSobreposta)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(MaisDeMais)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(Literal)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(PalavraCaixa)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(Casamentos)->Arg(kMB)->Arg(10 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
