// Runs the regular expressions for tests/extra/regex_reference.py. Reads
// cases from standard input, one field per tab:
//   P <ignore case 0|1> <pattern> <replacement>   answers "OK" or "E <message>"
//   L <line>                                      answers "R <line replaced>"
// Each line is fed in pieces of a few characters, and every match is checked
// against what Seguro() had promised before it came out; a broken promise
// ends the program with status 3.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "catalogs/erro.h"
#include "engine/regex/regex.h"

namespace {

std::vector<TCaractere> Decodificar(const std::string& s) {
  std::vector<TCaractere> r;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
    r.push_back({c, i});
    i += n;
  }
  return r;
}

}  // namespace

int main() {
  std::optional<TRegex> regex;
  std::optional<TModeloSubstituicao> modelo;
  std::string linha;
  unsigned semente = 12345;
  while (std::getline(std::cin, linha)) {
    if (linha.rfind("P\t", 0) == 0) {
      const std::size_t t1 = linha.find('\t', 2), t2 = linha.find('\t', t1 + 1);
      regex.reset();
      modelo.reset();
      try {
        regex.emplace(linha.substr(t1 + 1, t2 - t1 - 1), linha[2] == '1');
        modelo.emplace(linha.substr(t2 + 1), *regex);
        std::cout << "OK\n";
      } catch (const TErro& e) {
        std::cout << "E\t" << e.Mensagem() << "\n";
      }
    } else if (linha.rfind("L\t", 0) == 0 && regex && modelo) {
      const std::string texto = linha.substr(2);
      const std::vector<TCaractere> cs = Decodificar(texto);
      TBuscaRegex busca(*regex);
      std::string saida;
      std::size_t copiado = 0;
      auto recorte = [&](std::uint64_t a, std::uint64_t b) { return texto.substr(a, b - a); };
      auto tomar = [&](std::uint64_t prometido) {
        TOcorrenciaRegex o;
        while (busca.Proxima(o)) {
          if (o.inicio < prometido || o.inicio < copiado) {
            std::fprintf(stderr, "match at %llu before the safe offset %llu\n",
                         static_cast<unsigned long long>(o.inicio),
                         static_cast<unsigned long long>(prometido));
            std::exit(3);
          }
          saida += texto.substr(copiado, o.inicio - copiado);
          modelo->Expandir(o, recorte, saida);
          copiado = o.fim;
        }
      };
      std::size_t k = 0;
      while (k < cs.size()) {
        semente = semente * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(cs.size() - k, 1 + (semente >> 16) % 4);
        const std::uint64_t antes = busca.Seguro();
        busca.Alimentar(std::span<const TCaractere>(cs.data() + k, n));
        tomar(antes);
        k += n;
      }
      const std::uint64_t antes = busca.Seguro();
      busca.Terminar(texto.size());
      tomar(antes);
      saida += texto.substr(copiado);
      std::cout << "R\t" << saida << "\n";
    }
    std::cout.flush();
  }
}
