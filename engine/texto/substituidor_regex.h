// The replacement of a regular expression's matches in a text that arrives
// in pieces, line by line: the stage TReescritaFluxo runs instead of
// TSubstituidorFluxo under --regex. The text is read as characters of its
// own encoding (UTF-8, or a code page of single or double bytes) and its
// bytes are passed on as they came, but for the matches; a match never
// spans a line break (the text reaches it with every break as CR LF).
//
// Bytes that are not UTF-8 in a UTF-8 text (and in --encoding=bytes, read
// as UTF-8 too) are characters of their own, each matched only by what
// matches any character (`.`, `[^a]`, `\W`...), and copied unchanged.
//
// Memory: the bytes from the matcher's Seguro() on, which a live thread or
// a waiting match may still need, plus the piece being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/regex/regex.h"
#include "engine/texto/bytes.h"
#include "engine/texto/codigo_legado.h"
#include "engine/texto/relato_trocas.h"
#include "engine/texto/substituir_texto.h"

class TSaidaFluxo;

class TSubstituidorRegex {
 public:
  // `legado`: the text is in that code page; null for UTF-8. Raises TErro
  // for an invalid pattern or replacement.
  TSubstituidorRegex(std::string_view padrao, std::string_view substituir, TOpcoesSubstituicao opcoes,
                     const TCodigoLegado* legado = nullptr);
  ~TSubstituidorRegex();

  // False when a literal part of the replacement has no form in the code
  // page: the file must fail rather than get a '?'.
  bool Codificavel() const { return codificavel_; }

  TBytes& Entrada() { return janela_; }
  void Processar(bool fim, TSaidaFluxo& saida);
  std::size_t Ocorrencias() const { return ocorrencias_; }
  void Reiniciar();
  void Relatar(TRelator* relator) { relator_ = relator; }

 private:
  struct TParte {
    std::string literal;  // in the text's encoding
    int grupo = -1;
  };
  // A literal start every match has, searched in the bytes themselves so
  // that the machine sees only the characters around each candidate.
  struct TPrefixo {
    std::string bytes;  // in the text's encoding
    std::string caixa;  // 0x20 at each ASCII letter when case is ignored
    // The instructions it stands for, and the offset from its start that
    // each slot saved among them takes.
    std::size_t instrucoes = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> salvar;
  };

  // What the straight match at a position found.
  enum class TDireto { Casou, NaoCasou, Indeciso };

  void Passar(TSaidaFluxo& saida, std::string_view bytes);
  void Emitir(TSaidaFluxo& saida);
  void Trocar(TSaidaFluxo& saida, const TOcorrenciaRegex& o);
  // A pattern without alternatives or repetitions has at most one match
  // starting at `k`, decided by reading its characters once: no machine
  // needed. Fills direta_ and, on a match, `ate` with its end; Indeciso
  // when the bytes have not all arrived or a character needs the machine
  // (ß ignoring case).
  // `k` begins the literal start, found in the bytes: its instructions
  // are not read again.
  TDireto Direto(const unsigned char* t, std::size_t k, std::size_t n, bool fim, std::size_t& ate);
  // Characters from `i` that no match can begin at; returns where the
  // machine must read again (i itself when nothing can be skipped).
  std::size_t Pular(std::size_t i, std::size_t n);
  std::size_t ProcurarPrefixo(const unsigned char* t, std::size_t de, std::size_t ate) const;
  // Decodes the character at `i` (of `n` bytes); 0 when its bytes have
  // not all arrived.
  std::size_t Decodificar(const unsigned char* t, std::size_t i, std::size_t n, bool fim, char32_t& c) const;
  // The last character before `k` (at least one byte after `de`).
  TCaractere Anterior(const unsigned char* t, std::size_t de, std::size_t k) const;

  TRegex regex_;
  std::optional<TBuscaRegex> busca_;
  std::vector<TParte> partes_;
  TOpcoesSubstituicao opcoes_;
  const TCodigoLegado* legado_;
  const TDuplos* duplos_;
  bool codificavel_ = true;
  bool temPrefixo_ = false;
  bool direto_ = false;     // the program runs straight from its first instruction to Casou
  bool candidato_ = false;  // Pular stopped at the literal start
  TPrefixo prefixo_;
  TRelator* relator_ = nullptr;

  TBytes janela_;                 // the text's bytes from base_ on
  std::uint64_t base_ = 0;        // offset in the text of janela_[0]
  std::uint64_t lido_ = 0;        // bytes read into the machine (or passed over)
  std::uint64_t passado_ = 0;     // bytes passed on or replaced
  std::uint64_t semCr_ = 0;       // no CR from lido_ up to here
  std::uint64_t semPrefixo_ = 0;  // no literal start begins from lido_ up to here
  bool aposCr_ = false;           // the last byte read was a CR: an LF after it is its break's
  bool linhaAberta_ = false;      // characters read since the last break
  bool ativo_ = true;             // false once the first match is replaced, when only one is
  std::size_t ocorrencias_ = 0;
  std::vector<TCaractere> lote_;
  std::string troca_;
  TOcorrenciaRegex ocorrencia_;
  TOcorrenciaRegex direta_;
};

// Whether, for this pattern and replacement, a file need not be told UTF-8
// from the code page: both are ASCII and the pattern can only ever match
// ASCII characters, with no \b that a letter beyond ASCII could change, and,
// ignoring case, no letter that one beyond ASCII folds to (ß to SS).
bool RegexDispensaExame(std::string_view padrao, std::string_view substituir, TOpcoesSubstituicao opcoes,
                        const TCodigoLegado& legado);
