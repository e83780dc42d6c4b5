// The rewrite's own account of what it replaces, as it streams: each run of
// changed lines before and after, numbered in the file as it is and as it
// will be, decoded for display. Lines that one change reaches, or that a
// match spanning a break joins, make one report; a break that nothing
// touched ends it. Memory stays bounded whatever the line or the report: a
// line over kLinhaPreviaMaxima bytes shows only in pieces around its
// changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/texto/relato_exibicao.h"

inline constexpr std::size_t kLinhaPreviaMaxima = 4096;

// Lines of the file as it is, then the lines that take their place. Either
// side may be empty (a line removed whole, or added).
struct TTrecho {
  std::vector<TLinhaRelato> antes, depois;
};

class TRelatoTrocas {
 public:
  virtual void Trecho(const TTrecho& trecho) = 0;

 protected:
  ~TRelatoTrocas() = default;
};

// Builds the reports from the rewrite's stream: bytes both texts share and
// replacements, in order, as the rewrite passes them on. The text before
// has its breaks normalised; the text after may hold any break the
// replacement brings, counted as the second normalisation will make it.
class TRelator {
 public:
  void Iniciar(TRelatoTrocas* destino, TExibicao exibicao);
  void Comum(std::string_view bytes);
  void Troca(std::string_view antes, std::string_view depois);
  void Terminar();
  // Forgets a text left unfinished.
  void Reiniciar() { Iniciar(destino_, exibicao_); }

 private:
  struct TPedaco {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> trocas;
    bool corteInicio = false, corteFim = false;
    bool cheia = false;  // bytes were left out of it
    void Juntar(std::string_view b, bool mudado, std::size_t limite);
  };
  // One side: the text before or after, line by line.
  struct TLado {
    std::uint64_t numero = 1;
    bool aposCr = false;
    std::uint64_t tamanho = 0;     // of the current line so far
    bool longa = false;            // the current line is over kLinhaPreviaMaxima
    TPedaco cabeca;                // its first kLinhaPreviaMaxima bytes
    std::vector<TPedaco> pedacos;  // its pieces closed while not known long
    TPedaco pedaco;                // the piece being built
    bool aberto = false;
    std::size_t comumApos = 0;  // shared bytes after its last change
    std::string contexto;       // shared bytes since the last piece
    std::vector<TLinhaRelato> prontas;
    std::size_t inicioLinha = 0;  // in prontas: the current line's first piece
    std::size_t bytesProntos = 0;
  };

  void Passar(TLado& lado, std::string_view bytes, bool mudado);
  void Texto(TLado& lado, std::string_view bytes, bool mudado);
  void FimLinha(TLado& lado, bool mudado);
  void Abrir(TLado& lado);
  void Fechar(TLado& lado, bool corteFim);
  void Pronta(TLado& lado, const TPedaco& pedaco);
  void Longa(TLado& lado);
  void Emitir();

  TRelatoTrocas* destino_ = nullptr;
  TExibicao exibicao_;
  TLado antes_, depois_;
  bool aberto_ = false;  // a change since the last break both sides share
  bool emPasso_ = true;  // both sides are on lines that began together
};
