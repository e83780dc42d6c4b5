// One file through the rewrite on its own, concluded at once, as a run of
// that one file would do it.
#pragma once

#include <string>
#include <string_view>

#include "engine/execucao/reescrever.h"

inline TResultadoReescrita ReescreverSo(const std::string& caminho, std::string_view localizar,
                                        std::string_view substituir, TOpcoesSubstituicao opcoes,
                                        bool backup = false) {
  TSessaoReescrita sessao;
  TResultadoReescrita feito = sessao.Reescrever(caminho, localizar, substituir, opcoes, backup);
  TSessaoReescrita::TCommit conclusao = sessao.Commit();
  if (conclusao.erro) throw *conclusao.erro;
  return feito;
}

inline std::size_t ContarSo(const std::string& caminho, std::string_view localizar,
                            TOpcoesSubstituicao opcoes) {
  TSessaoReescrita sessao;
  return sessao.Contar(caminho, localizar, "", opcoes).second;
}
