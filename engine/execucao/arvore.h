// A replace run over a tree: a folder and, with `recursivo`, every folder
// below it, several name patterns and exclusions, and folders worked on in
// parallel. Each folder keeps every promise of a one-folder run: its lock
// taken before the listing its files come from, its leftover journal, the
// result of rewriting its listing one file at a time, and every file
// durable before it is reported done. Batches and their flush span folders.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/execucao/previa.h"
#include "engine/execucao/processar.h"

struct TParametrosArvore {
  // Filtro: one pattern or several separated by ';'.
  TParametrosProcessamento parametros;
  // Filtro is one pattern, ';' and blanks included, as the window's is.
  bool umPadrao = false;
  std::vector<std::string> excluir;  // names of files and folders left out
  bool recursivo = false;
  bool incluirVcs = false;         // enter .git, .hg and .svn
  bool umSistemaArquivos = false;  // stay on the first folder's file system
  unsigned trabalhadores = 1;      // folders rewritten at once
};

// The patterns of a filter, split at ';' with the blanks around each
// removed; empty ones dropped.
std::vector<std::string> PadroesDoFiltro(std::string_view filtro);

// Whether `nome` is a version-control folder skipped unless asked for.
bool PastaDeVersoes(std::string_view nome);

struct TResumoArvore {
  std::size_t reescritos = 0;      // with at least one replacement
  std::size_t semOcorrencias = 0;  // rewritten, nothing replaced
  std::size_t binarios = 0;
  std::size_t ignorados = 0;
  std::size_t pastas = 0;
  std::size_t substituicoes = 0;
};

enum class TModoArvore {
  Reescrever,
  Contar,  // a dry run: the occurrences of each file
  Prever,  // writes nothing: each changed line before and after
};

// The run, for a folder and for a tree alike (a folder is a tree of one):
// checks the inputs, asks about an empty replacement (rewriting only),
// walks the tree and rewrites, counts or previews every file, showing each
// in `ExibirStatus` while it is worked on. Raises TErro at the first
// failure: the other workers stop at their next file, what each has
// prepared goes in place, nothing is left behind. Nothing when the user
// declined the question.
std::optional<TResumoArvore> ExecutarArvore(const TParametrosArvore& parametros, const TConfirmar& Confirmar,
                                            TObservadorExecucao& observador, TModoArvore modo,
                                            const TExibirStatus& ExibirStatus = {});
