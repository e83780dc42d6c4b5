/*
 * Rewrites lines by a pattern and a replacement template. The template is split once into literal
 * pieces and group references, checked against the regex it will serve. For each line, the bytes
 * are decoded into characters that remember their byte offset, the search runs over those, and its
 * results are joined with the untouched stretches between them.
 */
#include <algorithm>
#include <string>

#include "catalogs/erro.h"
#include "catalogs/named_text.h"
#include "engine/regex/mensagens.h"
#include "engine/regex/regex.h"

namespace {

namespace m = mensagens_regex;

// Positions are told in characters, as for the pattern.
[[noreturn]] void Recusar(const TNamedText& motivo, std::string_view modelo, std::size_t byte) {
  // Counts the bytes before the error that are not UTF-8 continuations, which is the number of
  // characters.
  std::size_t caracteres = 0;
  for (std::size_t k = 0; k < byte; ++k) caracteres += (static_cast<unsigned char>(modelo[k]) & 0xC0) != 0x80;
  throw TErro(Formatar(m::kSubstituicaoInvalida, {motivo.CurrentText, std::to_string(caracteres + 1)}));
}

bool Digito(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A lone `$` is refused rather than copied: "$1" mistyped as "$l" would
// otherwise rewrite every file with the wrong text and no warning.
TModeloSubstituicao::TModeloSubstituicao(std::string_view modelo, const TRegex& regex) {
  std::string literal;
  // Writes out pending text before the reference, so the parts stay in order. A negative number,
  // as an unknown name gives, is refused along with one too high.
  auto grupo = [&](int g, std::size_t inicio) {
    if (g < 0 || g >= regex.Grupos()) Recusar(m::kGrupoInexistente, modelo, inicio);
    if (!literal.empty()) partes_.push_back({std::move(literal), -1});
    // A moved-from string has no guaranteed content, so it is emptied before reuse.
    literal.clear();
    partes_.push_back({{}, g});
  };
  std::size_t i = 0;
  while (i < modelo.size()) {
    if (modelo[i] != '$') {
      literal += modelo[i++];
      continue;
    }
    const std::size_t inicio = i++;
    if (i < modelo.size() && modelo[i] == '$') {
      literal += '$';
      ++i;
    } else if (i < modelo.size() && Digito(modelo[i])) {
      int g = modelo[i++] - '0';
      // At most two digits are taken: "$123" is group 12 followed by "3". There is no falling back
      // to "$1" when group 12 does not exist; braces settle it, as in "${1}23".
      if (i < modelo.size() && Digito(modelo[i])) g = g * 10 + (modelo[i++] - '0');
      grupo(g, inicio);
    } else if (i < modelo.size() && modelo[i] == '{') {
      const std::size_t fecha = modelo.find('}', i);
      if (fecha == std::string_view::npos) Recusar(m::kChaveSemFim, modelo, inicio);
      const std::string_view nome = modelo.substr(i + 1, fecha - i - 1);
      int g = -1;
      // Three digits cannot overflow stoi. Longer numbers and "${}" are looked up as names, which
      // cannot begin with a digit or be empty, and so end up refused.
      if (!nome.empty() && nome.size() <= 3 && std::all_of(nome.begin(), nome.end(), Digito)) {
        g = std::stoi(std::string(nome));
      } else {
        g = regex.GrupoDeNome(nome);
      }
      grupo(g, inicio);
      i = fecha + 1;
    } else {
      Recusar(m::kCifraoSozinho, modelo, inicio);
    }
  }
  if (!literal.empty()) partes_.push_back({std::move(literal), -1});
}

// "$0" counts as a group here.
bool TModeloSubstituicao::UsaGrupos() const {
  for (const TParte& p : partes_)
    if (p.grupo >= 0) return true;
  return false;
}

namespace {

// Lenient UTF-8: a byte that starts no well-formed character stands alone,
// as a code point no pattern character equals (U+DC00 + byte, as Python's
// surrogateescape), so a line with stray bytes is still searched around them.
std::vector<TCaractere> Caracteres(std::string_view s) {
  std::vector<TCaractere> r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80                 ? 0
                  : b >= 0xC2 && b <= 0xDF ? 1
                  : b >= 0xE0 && b <= 0xEF ? 2
                  : b >= 0xF0 && b <= 0xF4 ? 3
                                           : -1;
    char32_t c = n <= 0 ? b : b & (0x3F >> n);
    bool ok = n >= 0 && i + static_cast<std::size_t>(n) < s.size();
    for (int k = 1; ok && k <= n; ++k) {
      const auto x = static_cast<unsigned char>(s[i + k]);
      ok = (x & 0xC0) == 0x80;
      c = (c << 6) | (x & 0x3F);
    }
    const char32_t minimo[] = {0, 0x80, 0x800, 0x10000};
    if (ok && (c < minimo[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    // Only one byte is given up, and decoding resumes at the next: E2 82 41 yields two lone bytes
    // and then 'A'.
    if (!ok) {
      r.push_back({static_cast<char32_t>(0xDC00 + b), i});
      ++i;
      continue;
    }
    r.push_back({c, i});
    i += static_cast<std::size_t>(n) + 1;
  }
  return r;
}

}  // namespace

std::vector<TOcorrenciaRegex> BuscarTodas(const TRegex& regex, std::string_view linha) {
  TBuscaRegex busca(regex);
  const std::vector<TCaractere> caracteres = Caracteres(linha);
  // The whole line is fed and closed before results are drawn.
  busca.Alimentar(caracteres);
  busca.Terminar(linha.size());
  std::vector<TOcorrenciaRegex> r;
  TOcorrenciaRegex o;
  while (busca.Proxima(o)) r.push_back(o);
  return r;
}

std::string SubstituirLinha(const TRegex& regex, const TModeloSubstituicao& modelo, std::string_view linha,
                            std::size_t* ocorrencias) {
  const std::vector<TOcorrenciaRegex> todas = BuscarTodas(regex, linha);
  std::string r;
  std::size_t copiado = 0;
  auto texto = [&](std::uint64_t a, std::uint64_t b) { return linha.substr(a, b - a); };
  for (const TOcorrenciaRegex& o : todas) {
    // Relies on occurrences coming in order and apart; otherwise the subtraction would wrap. An
    // empty occurrence inserts text and removes none.
    r.append(linha.substr(copiado, o.inicio - copiado));
    modelo.Expandir(o, texto, r);
    copiado = o.fim;
  }
  r.append(linha.substr(copiado));
  // The count is optional; pass null to do without it.
  if (ocorrencias) *ocorrencias = todas.size();
  return r;
}
