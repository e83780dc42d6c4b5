// Loading and saving a hostile settings file: a million lines, and 50 MB in
// one value. The window loads it once when it opens (the open and the four
// reads) and saves it when it closes (four writes, each rewriting the file).
//
// build/native/bench/bench_arquivo_ini --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/execucao/arquivos.h"
#include "settings/arquivo_ini.h"

namespace {

std::string Pasta() {
  static const std::string pasta = [] {
    const char* base = getenv("TMPDIR");
    std::string modelo = std::string(base ? base : "/tmp") + "/zr-bench-ini-XXXXXX";
    if (mkdtemp(modelo.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(Pasta()); });
    return modelo;
  }();
  return pasta;
}

// 1,000 sections of 1,000 entries; the section the window reads comes last,
// so every look-up walks the whole file.
const std::string& MilhaoDeLinhas() {
  static const std::string caminho = [] {
    std::string texto;
    texto.reserve(24 << 20);
    for (int s = 0; s < 999; ++s) {
      texto += "[Secao" + std::to_string(s) + "]\r\n";
      for (int k = 0; k < 1000; ++k)
        texto += "chave" + std::to_string(k) + " = valor " + std::to_string(k) + "\r\n";
    }
    texto += "[Geral]\r\nDir=C:\\Dados\r\nFiltro=*.txt\r\nBackup=1\r\nCaseSensitive=0\r\n";
    std::string caminho = Pasta() + "/milhao.ini";
    GravarArquivo(caminho, texto);
    return caminho;
  }();
  return caminho;
}

// 50 MB in the one value the window reads first.
const std::string& CinquentaMegas() {
  static const std::string caminho = [] {
    std::string texto = "[Geral]\r\nDir=" + std::string(50 << 20, 'd') + "\r\nFiltro=*.*\r\n";
    std::string caminho = Pasta() + "/50mb.ini";
    GravarArquivo(caminho, texto);
    return caminho;
  }();
  return caminho;
}

void Carregar(benchmark::State& state, const std::string& caminho) {
  std::size_t tamanho = std::filesystem::file_size(caminho);
  for (auto _ : state) {
    auto ini = AbrirArquivoIni(caminho);
    benchmark::DoNotOptimize(ini->LerTexto("Geral", "Dir", ""));
    benchmark::DoNotOptimize(ini->LerTexto("Geral", "Filtro", "*.*"));
    benchmark::DoNotOptimize(ini->LerLogico("Geral", "Backup", true));
    benchmark::DoNotOptimize(ini->LerLogico("Geral", "CaseSensitive", false));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tamanho));
}

// The window closing with the inputs as loaded.
void Salvar(benchmark::State& state, const std::string& caminho) {
  auto ini = AbrirArquivoIni(caminho);
  std::string dir = ini->LerTexto("Geral", "Dir", ""), filtro = ini->LerTexto("Geral", "Filtro", "*.*");
  bool backup = ini->LerLogico("Geral", "Backup", true),
       caixa = ini->LerLogico("Geral", "CaseSensitive", false);
  for (auto _ : state) {
    ini->GravarTexto("Geral", "Dir", dir);
    ini->GravarTexto("Geral", "Filtro", filtro);
    ini->GravarLogico("Geral", "Backup", backup);
    ini->GravarLogico("Geral", "CaseSensitive", caixa);
  }
}

void BM_CarregarMilhaoDeLinhas(benchmark::State& state) { Carregar(state, MilhaoDeLinhas()); }
void BM_CarregarCinquentaMegas(benchmark::State& state) { Carregar(state, CinquentaMegas()); }
void BM_SalvarMilhaoDeLinhas(benchmark::State& state) { Salvar(state, MilhaoDeLinhas()); }
void BM_SalvarCinquentaMegas(benchmark::State& state) { Salvar(state, CinquentaMegas()); }

BENCHMARK(BM_CarregarMilhaoDeLinhas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarregarCinquentaMegas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalvarMilhaoDeLinhas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalvarCinquentaMegas)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
