// The pattern's syntax, read into a tree and compiled into the machine's
// program. Where the syntax is Python's, Python's rules decide what is
// refused, so that a pattern written for one behaves the same in the other.
#include <algorithm>
#include <string>

#include "catalogs/erro.h"
#include "catalogs/named_text.h"
#include "catalogs/utf8.h"
#include "engine/regex/mensagens.h"
#include "engine/regex/programa.h"

namespace {

namespace m = mensagens_regex;

// RE2 keeps the same limit on counted repetitions; the program's size bounds
// what nesting them can build, and with it the work per character.
constexpr int kMaxRepeticao = 1000;
constexpr std::size_t kMaxInstrucoes = 100000;
// Being negative, it passes the "too large" test by itself, but must be excluded by name before a
// maximum is compared with the minimum.
constexpr int kSemLimite = -1;

// Takes a zero-based index in code points, not bytes, and shows it counted from one. As it does
// not return, callers may end a case or a branch with it and need no break or value after it.
[[noreturn]] void Recusar(const TNamedText& motivo, std::size_t posicao) {
  throw TErro(Formatar(m::kPadraoInvalido, {motivo.CurrentText, std::to_string(posicao + 1)}));
}

// Strict UTF-8: the pattern comes from the command line as text.
std::u32string Decodificar(std::string_view s) {
  std::u32string r;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The number of continuation bytes. C0 and C1 could only start overlong forms, and F5 upwards
    // would pass 0x10FFFF, so they are refused along with stray continuation bytes.
    int n = b < 0x80                 ? 0
            : b >= 0xC2 && b <= 0xDF ? 1
            : b >= 0xE0 && b <= 0xEF ? 2
            : b >= 0xF0 && b <= 0xF4 ? 3
                                     : -1;
    // The character's last byte is at i + n, so a sequence cut short by the end is refused before
    // its bytes are read. r.size() is the position in characters, the unit the parser reports in
    // too.
    if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) Recusar(m::kUtf8Invalido, r.size());
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3. For C3 A9, C3
    // gives 3, then (3 << 6) | 0x29 gives 0xE9.
    char32_t c = n == 0 ? b : b & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      const auto x = static_cast<unsigned char>(s[i + k]);
      if ((x & 0xC0) != 0x80) Recusar(m::kUtf8Invalido, r.size());
      c = (c << 6) | (x & 0x3F);
    }
    const char32_t minimo[] = {0, 0x80, 0x800, 0x10000};
    // The lead byte alone does not rule out overlong forms, surrogates or values that are too
    // large: E0 80 80 decodes to 0, under the 0x800 that three bytes require, and ED A0 80 to the
    // surrogate 0xD800.
    if (c < minimo[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) Recusar(m::kUtf8Invalido, r.size());
    r += c;
    i += n + 1;
  }
  return r;
}

enum class TTipo { Vazio, Literal, Classe, Qualquer, Concat, Alternativa, Repeticao, Grupo, Assercao };

// One struct serves all node kinds, and each kind reads its own fields. Children are indexes into
// TAnalisador::nos, not pointers, since that vector moves as it grows.
struct TNo {
  TTipo tipo = TTipo::Vazio;
  std::size_t posicao = 0;
  char32_t c = 0;
  TFaixasRegex faixas;
  bool negada = false;
  std::vector<int> filhos;
  // Set for Repeticao; max may be kSemLimite.
  int min = 0, max = 0;
  bool guloso = true;
  int grupo = -1;  // Grupo: -1 for (?:...)
  TOp assercao = TOp::InicioLinha;
};

// A recursive-descent parser with one method for each level of precedence: Alternativa calls
// Sequencia, which calls Repetido, then Atomo, and Grupo goes back to Alternativa. They share the
// cursor i_, which each leaves just past what it read. Children are added to `nos` before their
// parent.
class TAnalisador {
 public:
  explicit TAnalisador(std::u32string padrao) : p_(std::move(padrao)) {}

  // Alternativa returns at the end of the pattern or at a ')' it did not open, so anything left
  // over here is an unmatched parenthesis.
  int Ler() {
    const int raiz = Alternativa();
    if (!Fim()) Recusar(m::kParenteseSemPar, i_);  // a ')' with no '('
    return raiz;
  }
  std::vector<TNo> nos;
  // Number 0 belongs to the whole match, so the first parenthesis takes 1. At the end this is the
  // count of groups with group 0 included.
  int grupos = 1;
  std::vector<std::pair<std::string, int>> nomes;

 private:
  bool Fim() const { return i_ >= p_.size(); }
  // Returns the node's index. Adding a node may reallocate `nos`, so callers parse the children
  // first and then fill in nos[n], holding no reference across a call.
  int Novo(TNo n) {
    nos.push_back(std::move(n));
    return static_cast<int>(nos.size() - 1);
  }
  int Novo(TTipo tipo, std::size_t posicao) {
    TNo n;
    n.tipo = tipo;
    n.posicao = posicao;
    return Novo(std::move(n));
  }

  int Alternativa() {
    const std::size_t inicio = i_;
    std::vector<int> ramos{Sequencia()};
    while (!Fim() && p_[i_] == '|') {
      ++i_;
      ramos.push_back(Sequencia());
    }
    // A lone branch is returned as it is, so a pattern without '|' gets no Alternativa node.
    if (ramos.size() == 1) return ramos[0];
    const int n = Novo(TTipo::Alternativa, inicio);
    nos[n].filhos = std::move(ramos);
    return n;
  }

  int Sequencia() {
    const std::size_t inicio = i_;
    std::vector<int> itens;
    while (!Fim() && p_[i_] != '|' && p_[i_] != ')') itens.push_back(Repetido());
    if (itens.size() == 1) return itens[0];
    // An empty sequence is valid and becomes Vazio: the right side of "a|", or the body of "()". A
    // Concat therefore has at least two children.
    const int n = Novo(itens.empty() ? TTipo::Vazio : TTipo::Concat, inicio);
    nos[n].filhos = std::move(itens);
    return n;
  }

  int Repetido() {
    const std::size_t inicio = i_;
    int atomo = Atomo();
    bool repetido = false;
    int mn = 0, mx = 0;
    // A second round can only end the loop or refuse: "a**" and "a{2}{3}" fail there. The '?' of
    // "a*?" is taken below as the lazy mark, so it does not count as a second quantifier.
    while (!Fim()) {
      const std::size_t q = i_;
      if (!Quantificador(mn, mx, true)) break;
      if (repetido) Recusar(m::kRepeticaoRepetida, q);
      // Only a bare assertion is refused, as in "^*". Inside a group the atom's type is Grupo, so
      // "(^)*" passes, and the compiler's guard for empty iterations deals with it.
      if (nos[atomo].tipo == TTipo::Assercao) Recusar(m::kNadaARepetir, q);
      bool guloso = true;
      if (!Fim() && p_[i_] == '?') {
        guloso = false;
        ++i_;
      }
      const int r = Novo(TTipo::Repeticao, inicio);
      nos[r].filhos = {atomo};
      nos[r].min = mn;
      nos[r].max = mx;
      nos[r].guloso = guloso;
      atomo = r;
      repetido = true;
    }
    return atomo;
  }

  // `*`, `+`, `?`, or `{m}`, `{m,}`, `{,n}`, `{m,n}`; any other `{` is a
  // literal, as in Python. Consumes it when `consumir`.
  bool Quantificador(int& mn, int& mx, bool consumir) {
    // The caller must have checked that i_ is inside the pattern. Everything is read through j, so
    // a false return leaves the cursor where it was and the '{' can still be taken as a literal.
    const char32_t c = p_[i_];
    std::size_t j = i_ + 1;
    if (c == '*' || c == '+' || c == '?') {
      mn = c == '+' ? 1 : 0;
      mx = c == '?' ? 1 : kSemLimite;
    } else if (c == '{') {
      auto numero = [&](int& v) {
        const std::size_t a = j;
        long long n = 0;
        while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
          // The cap keeps a long run of digits from overflowing; the value is then cut to
          // kMaxRepeticao + 1, which fits an int and still fails the limit. "{99999999999}"
          // becomes 1001 and is refused as too large.
          n = std::min<long long>(n * 10 + (p_[j] - '0'), 1LL << 40);
          ++j;
        }
        v = static_cast<int>(std::min<long long>(n, kMaxRepeticao + 1));
        return j > a;
      };
      const bool temMin = numero(mn);
      if (j < p_.size() && p_[j] == '}') {
        if (!temMin) return false;
        mx = mn;
      } else if (j < p_.size() && p_[j] == ',') {
        ++j;
        if (!temMin) mn = 0;
        // No digits after the comma means no upper limit, so "{,}" behaves as "*".
        if (!numero(mx)) mx = kSemLimite;
        if (j >= p_.size() || p_[j] != '}') return false;
      } else {
        return false;
      }
      ++j;
      // When only asked whether this is a quantifier, the ranges are not judged: "{5000}" at the
      // start of a pattern is reported as nothing to repeat, not as too large.
      if (consumir) {
        if (mn > kMaxRepeticao || mx > kMaxRepeticao) Recusar(m::kRepeticaoGrande, i_);
        if (mx != kSemLimite && mx < mn) Recusar(m::kIntervaloInvertido, i_);
      }
    } else {
      return false;
    }
    if (consumir) i_ = j;
    return true;
  }

  // Sequencia calls this with a character available that is neither '|' nor ')'. Each case must
  // move i_ forward or throw, or Sequencia would loop without end.
  int Atomo() {
    const std::size_t inicio = i_;
    const char32_t c = p_[i_];
    int mn = 0, mx = 0;
    switch (c) {
      case '(': return Grupo();
      case '[': return Classe();
      case '.': ++i_; return Novo(TTipo::Qualquer, inicio);
      case '^': ++i_; return Assercao(TOp::InicioLinha, inicio);
      case '$': ++i_; return Assercao(TOp::FimLinha, inicio);
      case '\\': return EscapeFora();
      case '*':
      case '+':
      case '?': Recusar(m::kNadaARepetir, i_);
      case '{':
        // A '{' with nothing before it is refused only if it reads as a complete quantifier: "{2}"
        // fails, while "{a" begins with a literal brace.
        if (Quantificador(mn, mx, false)) Recusar(m::kNadaARepetir, i_);
        break;
      default: break;
    }
    ++i_;
    return Literal(c, inicio);
  }

  int Literal(char32_t c, std::size_t posicao) {
    const int n = Novo(TTipo::Literal, posicao);
    nos[n].c = c;
    return n;
  }
  int Assercao(TOp op, std::size_t posicao) {
    const int n = Novo(TTipo::Assercao, posicao);
    nos[n].assercao = op;
    return n;
  }
  int ClasseDe(TFaixasRegex f, bool negada, std::size_t posicao) {
    const int n = Novo(TTipo::Classe, posicao);
    nos[n].faixas = std::move(f);
    nos[n].negada = negada;
    return n;
  }

  int Grupo() {
    const std::size_t abre = i_++;
    int grupo = -1;
    // Looks ahead with the bounds checked, since the pattern may end anywhere inside "(?P<".
    auto em = [&](std::size_t k, char32_t x) { return k < p_.size() && p_[k] == x; };
    if (em(i_, '?')) {
      ++i_;
      if (em(i_, ':')) {
        ++i_;
      } else if (em(i_, '=') || em(i_, '!') || (em(i_, '<') && (em(i_ + 1, '=') || em(i_ + 1, '!')))) {
        Recusar(m::kLookaround, abre);
      } else if (em(i_, 'P') && (em(i_ + 1, '=') || em(i_ + 1, '>'))) {
        Recusar(m::kReferencia, abre);
      } else if (em(i_, '<') || (em(i_, 'P') && em(i_ + 1, '<'))) {
        i_ += em(i_, 'P') ? 2 : 1;
        const std::size_t comeco = i_;
        while (!Fim() && p_[i_] != '>') ++i_;
        if (Fim()) Recusar(m::kNomeInvalido, abre);
        const std::u32string nome = p_.substr(comeco, i_ - comeco);
        ++i_;
        bool valido = !nome.empty() && !EhDigitoRegex(nome[0]);
        for (char32_t x : nome) valido = valido && EhPalavraRegex(x);
        if (!valido) Recusar(m::kNomeInvalido, comeco);
        std::string utf8;
        for (char32_t x : nome) Utf8Append(utf8, x);
        for (const auto& [n, g] : nomes)
          if (n == utf8) Recusar(m::kNomeRepetido, comeco);
        // The number is taken before the body is parsed, so groups are numbered by their opening
        // parenthesis: in "(a(b))" the outer one is 1 and the inner one 2.
        grupo = grupos++;
        nomes.emplace_back(std::move(utf8), grupo);
      } else {
        Recusar(m::kGrupoDesconhecido, abre);
      }
    } else {
      grupo = grupos++;
    }
    const int corpo = Alternativa();
    if (Fim() || p_[i_] != ')') Recusar(m::kParenteseSemPar, abre);
    ++i_;
    const int n = Novo(TTipo::Grupo, abre);
    nos[n].filhos = {corpo};
    nos[n].grupo = grupo;
    return n;
  }

  // \d \w \s and their negations, as ranges; false for any other escape.
  bool EscapeDeClasse(char32_t c, TFaixasRegex& f, bool& negada) {
    switch (c) {
      case 'd':
      case 'D': f = FaixasDigitoRegex(); break;
      case 'w':
      case 'W': f = FaixasPalavraRegex(); break;
      case 's':
      case 'S': f = FaixasEspacoRegex(); break;
      default: return false;
    }
    // The ranges in `f` stay those of the positive set; the caller applies the negation.
    // EscapeFora records it in the node, while ItemClasse must complement at once because the set
    // joins others in one class.
    negada = c == 'D' || c == 'W' || c == 'S';
    return true;
  }

  char32_t Hex(std::size_t digitos, std::size_t inicio) {
    char32_t v = 0;
    // Exactly `digitos` digits are required, and i_ ends after them. Callers ask for at most
    // eight, which fit char32_t. Errors point to `inicio`, the backslash.
    for (std::size_t k = 0; k < digitos; ++k, ++i_) {
      if (Fim()) Recusar(m::kCodigoInvalido, inicio);
      const char32_t x = p_[i_];
      const int d = x >= '0' && x <= '9'   ? static_cast<int>(x - '0')
                    : x >= 'a' && x <= 'f' ? static_cast<int>(x - 'a' + 10)
                    : x >= 'A' && x <= 'F' ? static_cast<int>(x - 'A' + 10)
                                           : -1;
      if (d < 0) Recusar(m::kCodigoInvalido, inicio);
      v = v * 16 + static_cast<char32_t>(d);
    }
    return v;
  }

  // The character an escape stands for; i_ is past the letter `c`.
  char32_t CaractereEscapado(char32_t c, std::size_t inicio) {
    switch (c) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      case 'f': return '\f';
      case 'v': return '\v';
      case 'a': return '\a';
      case 'u': return Hex(4, inicio);
      case 'U': {
        const char32_t v = Hex(8, inicio);
        if (v > 0x10FFFF) Recusar(m::kCodigoInvalido, inicio);
        return v;
      }
      case 'x': {
        if (Fim() || p_[i_] != '{') return Hex(2, inicio);
        ++i_;
        std::size_t n = 0;
        while (i_ + n < p_.size() && p_[i_ + n] != '}') ++n;
        // Six digits are enough for 0x10FFFF. The closing brace is checked here, so the step past
        // it after Hex stays inside the pattern.
        if (n == 0 || n > 6 || i_ + n >= p_.size()) Recusar(m::kCodigoInvalido, inicio);
        const char32_t v = Hex(n, inicio);
        ++i_;
        if (v > 0x10FFFF) Recusar(m::kCodigoInvalido, inicio);
        return v;
      }
      case '0': {
        char32_t v = 0;
        // Up to two octal digits follow the zero: "\012" is 10, a newline, while "\08" is a NUL
        // followed by a literal 8.
        for (int k = 0; k < 2 && !Fim() && p_[i_] >= '0' && p_[i_] <= '7'; ++k) v = v * 8 + (p_[i_++] - '0');
        return v;
      }
      default: break;
    }
    // An unknown ASCII letter or digit is refused, so a mistyped escape does not pass as a plain
    // letter. Other characters stand for themselves, as in "\.".
    if (c < 0x80 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      Recusar(m::kEscapeDesconhecido, inicio);
    return c;
  }

  int EscapeFora() {
    const std::size_t inicio = i_++;
    if (Fim()) Recusar(m::kEscapeIncompleto, inicio);
    const char32_t c = p_[i_++];
    TFaixasRegex f;
    bool negada = false;
    // Sets come first, then assertions and references, and what remains must be a single
    // character. The order matters for digits: 1 to 9 are refused as references, while \0 goes on
    // to CaractereEscapado.
    if (EscapeDeClasse(c, f, negada)) return ClasseDe(std::move(f), negada, inicio);
    switch (c) {
      case 'b': return Assercao(TOp::Limite, inicio);
      case 'B': return Assercao(TOp::NaoLimite, inicio);
      // The text is a single line, so \A means the same as '^', and \Z and \z the same as '$'.
      case 'A': return Assercao(TOp::InicioLinha, inicio);
      case 'Z':
      case 'z': return Assercao(TOp::FimLinha, inicio);
      case 'k': Recusar(m::kReferencia, inicio);
      default: break;
    }
    if (c >= '1' && c <= '9') Recusar(m::kReferencia, inicio);
    return Literal(CaractereEscapado(c, inicio), inicio);
  }

  // One member of a class: a character (false) or a set (true, in `f`).
  bool ItemClasse(char32_t& c, TFaixasRegex& f, std::size_t abre) {
    const std::size_t inicio = i_;
    c = p_[i_++];
    if (c != '\\') return false;
    if (Fim()) Recusar(m::kClasseSemFim, abre);
    const char32_t e = p_[i_++];
    bool negada = false;
    if (EscapeDeClasse(e, f, negada)) {
      if (negada) f = ComplementoFaixas(f);
      return true;
    }
    // Inside a class \b is a backspace; outside, EscapeFora makes it a word boundary.
    if (e == 'b') {
      c = '\b';
      return false;
    }
    c = CaractereEscapado(e, inicio);
    return false;
  }

  int Classe() {
    const std::size_t abre = i_++;
    bool negada = false;
    if (!Fim() && p_[i_] == '^') {
      negada = true;
      ++i_;
    }
    TFaixasRegex faixas;
    bool primeiro = true;
    while (true) {
      if (Fim()) Recusar(m::kClasseSemFim, abre);
      // A ']' in first place is a member, even after '^': "[]a]" holds ']' and 'a', and "[]" has
      // no end.
      if (p_[i_] == ']' && !primeiro) {
        ++i_;
        break;
      }
      primeiro = false;
      const std::size_t inicio = i_;
      char32_t c = 0;
      TFaixasRegex conjunto;
      const bool ehConjunto = ItemClasse(c, conjunto, abre);
      // A '-' makes a range only when something other than ']' follows it, so "[a-]" holds 'a' and
      // '-'.
      const bool intervalo = !Fim() && p_[i_] == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']';
      if (ehConjunto) {
        if (intervalo) Recusar(m::kIntervaloInvalido, inicio);
        faixas.insert(faixas.end(), conjunto.begin(), conjunto.end());
        continue;
      }
      if (!intervalo) {
        faixas.emplace_back(c, c);
        continue;
      }
      ++i_;
      char32_t ate = 0;
      // Neither end of a range may be a set: "[a-\d]" is refused here and "[\d-x]" above.
      if (ItemClasse(ate, conjunto, abre)) Recusar(m::kIntervaloInvalido, inicio);
      if (ate < c) Recusar(m::kIntervaloInvertido, inicio);
      faixas.emplace_back(c, ate);
    }
    NormalizarFaixas(faixas);
    return ClasseDe(std::move(faixas), negada, abre);
  }

  std::u32string p_;
  std::size_t i_ = 0;
};

// Walks the tree and appends to the program, so a node's instructions are contiguous and control
// leaves it at the next free index. Jumps forward are emitted without a target and patched once
// Aqui() reaches it. I() takes an index because the instruction vector may move.
class TCompilador {
 public:
  TCompilador(const std::vector<TNo>& nos, TProgramaRegex& prog) : nos_(nos), prog_(prog) {}

  void Compilar(int indice) {
    const TNo& n = nos_[indice];
    // Refused before copies are made, and at the outermost repetition
    // that is too large, where the user sees it.
    if (n.tipo == TTipo::Repeticao && prog_.instrucoes.size() + Tamanho(indice) > kMaxInstrucoes)
      Recusar(m::kExpressaoGrande, n.posicao);
    switch (n.tipo) {
      case TTipo::Vazio: break;
      case TTipo::Literal:
        // The text arrives with sharp s already turned into "SS", so one literal needs two
        // instructions. Tamanho must count the same.
        if (prog_.ignorarCaixa && n.c == kSharpS) {
          Emitir({TOp::Caractere, 'S'});
          Emitir({TOp::Caractere, 'S'});
        } else {
          Emitir({TOp::Caractere, prog_.ignorarCaixa ? MaiusculaRegex(n.c) : n.c});
        }
        break;
      case TTipo::Qualquer: Emitir({TOp::Qualquer}); break;
      case TTipo::Classe: CompilarClasse(n); break;
      case TTipo::Assercao: Emitir({n.assercao}); break;
      case TTipo::Concat:
        for (int f : n.filhos) Compilar(f);
        break;
      case TTipo::Grupo:
        if (n.grupo >= 0) Emitir({TOp::Salvar, static_cast<std::uint32_t>(2 * n.grupo)});
        Compilar(n.filhos[0]);
        if (n.grupo >= 0) Emitir({TOp::Salvar, static_cast<std::uint32_t>(2 * n.grupo + 1)});
        break;
      // Of a Divisao's two targets, `a` is the preferred one, which gives earlier branches
      // priority. Counted from its first instruction, "x|y|z" becomes 0 Divisao(1, 3), 1 x, 2
      // Salto 7, 3 Divisao(4, 6), 4 y, 5 Salto 7, 6 z; both Saltos are patched to 7 at the end.
      case TTipo::Alternativa: {
        std::vector<std::size_t> saltos;
        for (std::size_t k = 0; k + 1 < n.filhos.size(); ++k) {
          const std::size_t d = Emitir({TOp::Divisao});
          I(d).a = Aqui();
          Compilar(n.filhos[k]);
          saltos.push_back(Emitir({TOp::Salto}));
          I(d).b = Aqui();
        }
        Compilar(n.filhos.back());
        for (std::size_t s : saltos) I(s).a = Aqui();
        break;
      }
      case TTipo::Repeticao: CompilarRepeticao(n); break;
    }
    if (prog_.instrucoes.size() > kMaxInstrucoes) Recusar(m::kExpressaoGrande, n.posicao);
  }

 private:
  std::size_t Emitir(TInstrucao i) {
    prog_.instrucoes.push_back(i);
    return prog_.instrucoes.size() - 1;
  }
  std::uint32_t Aqui() const { return static_cast<std::uint32_t>(prog_.instrucoes.size()); }
  TInstrucao& I(std::size_t k) { return prog_.instrucoes[k]; }

  // With case ignored the text arrives upper-cased: the class takes the
  // upper case of its members too, before any negation, so [^a] refuses
  // "A" as Python's does. Sharp s arrives as "SS": a class holding it also
  // takes that pair.
  void CompilarClasse(const TNo& n) {
    TFaixasRegex f = n.faixas;
    bool sharpS = false;
    if (prog_.ignorarCaixa) {
      // The loop walks a copy because it appends to `f`, which would invalidate the iterators.
      const TFaixasRegex original = f;
      for (const auto& [a, b] : original) {
        // The stop at 0x800 also keeps a range that runs up to 0x10FFFF from being walked whole.
        for (char32_t c = a; c <= b && c < 0x800; ++c) {
          if (c == kSharpS) sharpS = true;
          const char32_t mc = MaiusculaRegex(c);
          if (mc != c) f.emplace_back(mc, mc);
        }
      }
      NormalizarFaixas(f);
    }
    if (n.negada) f = ComplementoFaixas(f);
    TClasseRegex classe;
    classe.faixas = std::move(f);
    classe.Preparar();
    prog_.classes.push_back(std::move(classe));
    const auto indice = static_cast<std::uint32_t>(prog_.classes.size() - 1);
    if (!sharpS || n.negada) {
      Emitir({TOp::Classe, indice});
      return;
    }
    // Emits Divisao, Classe, Salto, 'S', 'S': the single character is preferred, and the pair is
    // the second choice.
    const std::size_t d = Emitir({TOp::Divisao});
    I(d).a = Aqui();
    Emitir({TOp::Classe, indice});
    const std::size_t s = Emitir({TOp::Salto});
    I(d).b = Aqui();
    Emitir({TOp::Caractere, 'S'});
    Emitir({TOp::Caractere, 'S'});
    I(s).a = Aqui();
  }

  // The instructions Compilar emits for a node, saturating.
  std::uint64_t Tamanho(int indice) const {
    const TNo& n = nos_[indice];
    const std::uint64_t teto = kMaxInstrucoes + 1;
    std::uint64_t t = 0;
    switch (n.tipo) {
      case TTipo::Vazio: return 0;
      case TTipo::Literal: return prog_.ignorarCaixa && n.c == kSharpS ? 2 : 1;
      // The largest form of a class, with the sharp s pair: Divisao, Classe, Salto and two
      // Caractere. Plain classes emit one, so the result is an upper estimate.
      case TTipo::Classe: return 5;
      case TTipo::Qualquer:
      case TTipo::Assercao: return 1;
      case TTipo::Concat:
      case TTipo::Alternativa:
        for (int f : n.filhos) t = std::min(teto, t + Tamanho(f) + 2);
        return t;
      case TTipo::Grupo: return std::min(teto, Tamanho(n.filhos[0]) + 2);
      case TTipo::Repeticao: {
        // The 3 covers Divisao, MarcarLaco and VoltarLaco. It also gives a cost to a body that
        // emits nothing, so nested repetitions of an empty group still reach the limit. For
        // "(?:a{100}){1000}", a{100} counts (1 + 3) * 100 = 400, the group 402, and the whole 405
        // * 1000, which is refused.
        const std::uint64_t corpo = Tamanho(n.filhos[0]) + 3;
        const std::uint64_t copias =
            static_cast<std::uint64_t>(n.min) + (n.max == kSemLimite ? 1 : n.max - n.min);
        return std::min(teto, corpo * copias);
      }
    }
    return teto;
  }

  // Tells whether some path through the node consumes nothing, which decides if an unlimited loop
  // over it needs a guard. Assertions count as empty because they take no character.
  bool PodeSerVazio(int indice) const {
    const TNo& n = nos_[indice];
    switch (n.tipo) {
      case TTipo::Vazio:
      case TTipo::Assercao: return true;
      case TTipo::Literal:
      case TTipo::Classe:
      case TTipo::Qualquer: return false;
      case TTipo::Concat:
        return std::all_of(n.filhos.begin(), n.filhos.end(), [&](int f) { return PodeSerVazio(f); });
      case TTipo::Alternativa:
        return std::any_of(n.filhos.begin(), n.filhos.end(), [&](int f) { return PodeSerVazio(f); });
      case TTipo::Repeticao: return n.min == 0 || PodeSerVazio(n.filhos[0]);
      case TTipo::Grupo: return PodeSerVazio(n.filhos[0]);
    }
    return true;
  }

  // The required copies come first, then either a loop or one optional copy for each step up to
  // max. "x{2,4}" becomes x x Divisao x Divisao x, and "x{0}" emits nothing. Copies of a group
  // save to the same slots, so a later iteration overwrites an earlier one.
  void CompilarRepeticao(const TNo& n) {
    const int corpo = n.filhos[0];
    for (int k = 0; k < n.min; ++k) {
      Compilar(corpo);
      if (prog_.instrucoes.size() > kMaxInstrucoes) Recusar(m::kExpressaoGrande, n.posicao);
    }
    if (n.max == kSemLimite) {
      // An iteration that took no characters ends the loop (as Python's
      // does) instead of going round again at the same place.
      const bool vazio = PodeSerVazio(corpo);
      // Loop slots follow the two per group that the constructor reserves. A nested loop compiled
      // in several copies gets a slot for each copy.
      const std::uint32_t slot = vazio ? static_cast<std::uint32_t>(prog_.slots++) : 0;
      const std::size_t d = Emitir({TOp::Divisao});
      const std::uint32_t corpoEm = Aqui();
      if (vazio) Emitir({TOp::MarcarLaco, slot});
      Compilar(corpo);
      // VoltarLaco holds the slot in `a`, the Divisao to return to in `b` and the exit in `c`. A
      // Salto takes its target from `a`, hence the correction on the next line.
      const std::size_t volta =
          Emitir({vazio ? TOp::VoltarLaco : TOp::Salto, slot, static_cast<std::uint32_t>(d)});
      if (!vazio) I(volta).a = static_cast<std::uint32_t>(d);
      I(volta).c = Aqui();
      // Greedy prefers another round, lazy prefers to leave. For a greedy "x*" at index k: k is
      // Divisao(k+1, k+3), k+1 is x, k+2 is Salto k, and the exit is k+3.
      I(d).a = n.guloso ? corpoEm : Aqui();
      I(d).b = n.guloso ? Aqui() : corpoEm;
      return;
    }
    std::vector<std::size_t> divisoes;
    for (int k = n.min; k < n.max; ++k) {
      const std::size_t d = Emitir({TOp::Divisao});
      divisoes.push_back(d);
      (n.guloso ? I(d).a : I(d).b) = Aqui();
      Compilar(corpo);
      if (prog_.instrucoes.size() > kMaxInstrucoes) Recusar(m::kExpressaoGrande, n.posicao);
    }
    // Declining one optional copy skips all the later ones, so each Divisao exits to the same
    // place, known only now.
    for (std::size_t d : divisoes) (n.guloso ? I(d).b : I(d).a) = Aqui();
  }

  const std::vector<TNo>& nos_;
  TProgramaRegex& prog_;
};

// True only if a match must begin at the line's start. It errs towards false: a Concat is judged
// by its first child and a repetition gives false, so "(^a)+" is not recognised. An alternative
// needs all its branches anchored.
bool ComecaComInicio(const std::vector<TNo>& nos, int indice) {
  const TNo& n = nos[indice];
  if (n.tipo == TTipo::Assercao) return n.assercao == TOp::InicioLinha;
  if (n.tipo == TTipo::Concat || n.tipo == TTipo::Grupo) return ComecaComInicio(nos, n.filhos[0]);
  if (n.tipo == TTipo::Alternativa)
    return std::all_of(n.filhos.begin(), n.filhos.end(), [&](int f) { return ComecaComInicio(nos, f); });
  return false;
}

// The characters that can start a match, through every path of the program
// that consumes nothing first.
void PrimeirosCaracteres(TProgramaRegex& prog) {
  // Visits each instruction at most once, which also ends the walk on loops. Characters are marked
  // as the program holds them, so with case ignored they must be compared with the converted text.
  std::vector<char> visto(prog.instrucoes.size(), 0);
  std::vector<std::uint32_t> pilha{0};
  prog.filtro = true;
  auto marcar = [&](char32_t c) {
    if (c < 128)
      prog.primeirosAscii[c >> 6] |= std::uint64_t{1} << (c & 63);
    else
      prog.primeirosAlemAscii = true;
  };
  while (!pilha.empty() && prog.filtro) {
    const std::uint32_t pc = pilha.back();
    pilha.pop_back();
    if (visto[pc]) continue;
    visto[pc] = 1;
    const TInstrucao& i = prog.instrucoes[pc];
    switch (i.op) {
      case TOp::Caractere: marcar(i.a); break;
      case TOp::Classe: {
        const TClasseRegex& c = prog.classes[i.a];
        prog.primeirosAscii[0] |= c.ascii[0];
        prog.primeirosAscii[1] |= c.ascii[1];
        // Reads the last range as the highest, which requires the ranges to be in ascending order.
        if (!c.faixas.empty() && c.faixas.back().second >= 128) prog.primeirosAlemAscii = true;
        break;
      }
      case TOp::Qualquer:
      // Reaching Casou means the pattern can match without consuming, as "a*" does, and Qualquer
      // has no useful set of first characters. Either way the filter is off, and the sets
      // collected so far are incomplete and must not be used.
      case TOp::Casou: prog.filtro = false; break;
      case TOp::Divisao:
        pilha.push_back(i.b);
        pilha.push_back(i.a);
        break;
      case TOp::Salto: pilha.push_back(i.a); break;
      case TOp::VoltarLaco:
        pilha.push_back(i.b);
        pilha.push_back(i.c);
        break;
      // Assertions, Salvar and MarcarLaco consume nothing and are assumed to pass. The result may
      // hold characters that cannot start a match, but does not miss one that can.
      default: pilha.push_back(pc + 1); break;
    }
  }
}

}  // namespace

// Parsing finishes before compiling because the number of groups fixes where loop slots begin. The
// compiler refers to the parser's nodes and to *prog, so both must outlive it. An error at any
// step throws before programa_ is set.
TRegex::TRegex(std::string_view padrao, bool ignorarCaixa) {
  TAnalisador analisador(Decodificar(padrao));
  const int raiz = analisador.Ler();
  auto prog = std::make_shared<TProgramaRegex>();
  prog->ignorarCaixa = ignorarCaixa;
  prog->grupos = analisador.grupos;
  prog->slots = 2 * analisador.grupos;
  prog->nomes = std::move(analisador.nomes);
  TCompilador compilador(analisador.nos, *prog);
  // Slots 0 and 1, saved around the whole pattern, are the bounds of group 0. This must be the
  // first instruction, since the walk for first characters starts at index 0.
  prog->instrucoes.push_back({TOp::Salvar, 0});
  compilador.Compilar(raiz);
  prog->instrucoes.push_back({TOp::Salvar, 1});
  prog->instrucoes.push_back({TOp::Casou});
  prog->ancorado = ComecaComInicio(analisador.nos, raiz);
  PrimeirosCaracteres(*prog);
  programa_ = std::move(prog);
}

TRegex::~TRegex() = default;
// Copies share the same compiled program, which is held as const.
TRegex::TRegex(const TRegex&) = default;
TRegex& TRegex::operator=(const TRegex&) = default;

int TRegex::Grupos() const { return programa_->grupos; }

// Names are kept in UTF-8 and compared byte for byte, so `nome` must be UTF-8 too. Unnamed groups
// and group 0 are not in the list.
int TRegex::GrupoDeNome(std::string_view nome) const {
  for (const auto& [n, g] : programa_->nomes)
    if (n == nome) return g;
  return -1;
}
