// The settings object: a small file of [section] headers and name=value
// lines, parsed whole into memory when opened and rewritten whole from
// memory on every write. Lines that do not fit the layout are kept where
// they can be (leading comments, comments, lines without '=') so a file
// edited by hand survives our rewrites.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/texto/linhas.h"

// An entry of a section. A comment entry has the whole ';' line as its name
// and an empty value; a nameless entry has an empty name.
struct TChaveIni {
  std::string Nome;
  std::string Valor;
};

// A section. The comment section holds the comment lines that stood before
// the first header (its name) and what followed them; it is never written
// with brackets, while a header such as "[;x]" keeps its brackets.
struct TSecaoIni {
  std::string Nome;
  std::vector<TChaveIni> Chaves;
  bool Comentario = false;
};

class TArquivoIni {
 public:
  explicit TArquivoIni(std::string nomeArquivo) : NomeArquivo(std::move(nomeArquivo)) {}

  std::string NomeArquivo;
  std::string MarcaUtf8;  // empty, or EF BB BF when the file read began with it
  std::vector<TSecaoIni> Secoes;

  // The value of the first matching entry of the first matching section,
  // even when empty; `padrao` when either is missing.
  std::string LerTexto(std::string_view secao, std::string_view chave, const std::string& padrao) const;
  // Yes when the value's first byte is '1'; `padrao` for a missing or empty value.
  bool LerLogico(std::string_view secao, std::string_view chave, bool padrao) const;

  // Sets the value (adding the section or the entry at the end when missing)
  // and rewrites the whole file. Raises the could-not-create-folder, create
  // or write error; the memory image keeps the change.
  void GravarTexto(std::string_view secao, std::string_view chave, std::string_view valor);
  void GravarLogico(std::string_view secao, std::string_view chave, bool valor);

  // Lines into Secoes (and the byte order mark into MarcaUtf8).
  void AnalisarLinhas(TLinhas linhas);
  // Secoes into the file, then re-read from what was written.
  void AtualizarArquivo();

  // The lines AtualizarArquivo writes, byte order mark included.
  TLinhas Linhas() const;
};

// Opens the settings object on `nomeArquivo`, reading the file when one
// exists there (a folder counts as absent). Raises the open error when the
// file exists but cannot be read. Creates nothing.
std::unique_ptr<TArquivoIni> AbrirArquivoIni(const std::string& nomeArquivo);

// Two names match when equal after folding a-z to A-Z (no other byte is
// folded). An empty name, or one beginning with ';', matches nothing.
bool NomesIguais(std::string_view a, std::string_view b);
