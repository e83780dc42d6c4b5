#include "cli/argumentos.h"

#include "catalogs/texts.h"
#include "engine/texto/codificacao.h"

TLinhaDeComando LerLinhaDeComando(const std::vector<std::string>& argumentos) {
  TLinhaDeComando linha;
  linha.parametros.Backup = true;
  std::vector<std::string> textos;
  bool opcoes = true;
  for (const std::string& argumento : argumentos) {
    if (!opcoes || !argumento.starts_with("--")) {
      textos.push_back(argumento);
    } else if (argumento == "--") {
      opcoes = false;
    } else if (argumento == "--no-backup") {
      linha.parametros.Backup = false;
    } else if (argumento == "--case-sensitive") {
      linha.parametros.CaseSensitive = true;
    } else if (argumento == "--yes") {
      linha.sim = true;
    } else if (argumento == "--verbose") {
      linha.detalhado = true;
    } else if (argumento == "--dry-run") {
      linha.simulacao = true;
    } else if (argumento == "--no-wait") {
      linha.semEspera = true;
    } else if (argumento.starts_with("--encoding=")) {
      auto pedido = PedidoCodificacao(std::string_view(argumento).substr(11));
      if (pedido)
        linha.parametros.Codificacao = *pedido;
      else if (linha.erro.empty())
        linha.erro = Formatar(zreplacecli::scodificacaodesconhecida, {argumento.substr(11)});
    } else if (argumento == "--help") {
      linha.ajuda = true;
    } else if (argumento == "--version") {
      linha.versao = true;
    } else if (linha.erro.empty()) {
      linha.erro = Formatar(zreplacecli::sopcaodesconhecida, {argumento});
    }
  }
  if (linha.ajuda || linha.versao || !linha.erro.empty()) return linha;
  if (textos.size() != 4) {
    linha.erro = Formatar(zreplacecli::snumeroargumentos, {std::to_string(textos.size())});
    return linha;
  }
  linha.parametros.Dir = textos[0];
  linha.parametros.Filtro = textos[1];
  linha.parametros.Localizar = textos[2];
  linha.parametros.Substituir = textos[3];
  return linha;
}
