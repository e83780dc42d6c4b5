// Regular expressions matched within one line, in time linear in the line's
// length whatever the pattern (a Pike machine: every alternative followed at
// once, one thread per program position), with leftmost-first matches as
// Perl and Python give them. The text is a sequence of code points, each
// with the offset of its first byte in the line's own encoding, so any
// encoding the caller decodes can be searched and its bytes passed on
// unchanged. docs/regex.md tells the syntax and the rules.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One character of the line: its code point and where its bytes start.
struct TCaractere {
  char32_t codigo = 0;
  std::uint64_t posicao = 0;
};

inline constexpr std::uint64_t kSemPosicao = ~std::uint64_t{0};

// A match: offsets of its bytes, and of each group's (group 0 is the whole
// match), kSemPosicao for a group that took no part.
struct TOcorrenciaRegex {
  std::uint64_t inicio = 0;
  std::uint64_t fim = 0;
  std::vector<std::uint64_t> grupos;  // start and end of each group, in turn
};

struct TProgramaRegex;

// A compiled pattern. Raises TErro with the reason and position of an
// invalid one. Immutable; one pattern may serve many searches at once.
class TRegex {
 public:
  TRegex(std::string_view padrao, bool ignorarCaixa);
  ~TRegex();
  TRegex(const TRegex&);
  TRegex& operator=(const TRegex&);

  // Groups including the whole match (group 0).
  int Grupos() const;
  // The group named `nome`, or -1.
  int GrupoDeNome(std::string_view nome) const;
  const std::shared_ptr<const TProgramaRegex>& Programa() const { return programa_; }

 private:
  std::shared_ptr<const TProgramaRegex> programa_;
};

// The search of one line after another, fed in pieces of any size. Matches
// come out in order, each once nothing later can change it. The search
// holds the threads still alive (one per program position at most) and,
// while a match waits for threads that would be preferred to it, the
// characters after that match: the next search starts from its end.
class TBuscaRegex {
 public:
  explicit TBuscaRegex(const TRegex& regex);
  ~TBuscaRegex();

  // The next characters of the current line.
  void Alimentar(std::span<const TCaractere> pedaco);
  // The line ends at offset `fimLinha` (where its line break, if any,
  // starts). Every match of the line is then decided; the next Alimentar
  // starts a new line.
  void Terminar(std::uint64_t fimLinha);
  // Takes the next decided match, if any.
  bool Proxima(TOcorrenciaRegex& ocorrencia);
  // No match still to come (nor any decided match not yet taken) starts
  // or ends before this offset: the bytes before it may be passed on. The
  // last character fed stays behind it until the next one arrives.
  std::uint64_t Seguro() const;
  // No thread alive, no match waiting, nothing to read again: what comes
  // next is searched afresh from its first character.
  bool Ocioso() const;
  // Characters of the current line were passed over while Ocioso, none of
  // which can start a match (the caller knows how a match must begin);
  // `ultimo` is the last of them, for \b after it.
  void Saltar(const TCaractere& ultimo);

 private:
  struct TEstado;
  std::unique_ptr<TEstado> e_;
};

// The replacement of each match: `$0`..`$99` (up to two digits), `${n}`,
// `${name}`, `$$` for a dollar sign. Any other `$` and a group the pattern
// lacks raise TErro before anything is searched.
class TModeloSubstituicao {
 public:
  struct TParte {
    std::string literal;  // UTF-8, when grupo < 0
    int grupo = -1;
  };
  TModeloSubstituicao(std::string_view modelo, const TRegex& regex);
  const std::vector<TParte>& Partes() const { return partes_; }
  // Whether the replacement takes any group's text.
  bool UsaGrupos() const;
  // Appends the replacement of `o`; `texto(inicio, fim)` gives the original
  // bytes between two offsets of the line. A group that took no part
  // gives nothing.
  template <class FTexto>
  void Expandir(const TOcorrenciaRegex& o, FTexto&& texto, std::string& saida) const {
    for (const TParte& p : partes_) {
      if (p.grupo < 0) {
        saida += p.literal;
      } else {
        const std::uint64_t a = o.grupos[2 * p.grupo], b = o.grupos[2 * p.grupo + 1];
        if (a != kSemPosicao && b != kSemPosicao) saida += texto(a, b);
      }
    }
  }

 private:
  std::vector<TParte> partes_;
};

// Whole-line helpers over UTF-8 text (offsets are byte offsets of `linha`).
std::vector<TOcorrenciaRegex> BuscarTodas(const TRegex& regex, std::string_view linha);
std::string SubstituirLinha(const TRegex& regex, const TModeloSubstituicao& modelo, std::string_view linha,
                            std::size_t* ocorrencias = nullptr);
