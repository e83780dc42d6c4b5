/*
 * Turns the argument list into one TLinhaDeComando, in a single left-to-right pass followed by
 * checks on the whole. Options set their fields as they are met, while the other arguments are
 * gathered and become folder, filter, search text and replacement by position. Wrong usage is
 * reported through `erro`, where the first fault found stays. UsaArvore then reads the finished
 * result to choose between the tree's walk and one folder's.
 */
#include "cli/argumentos.h"

#include <charconv>
#include <thread>

#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "engine/regex/regex.h"
#include "engine/texto/codificacao.h"

namespace {

bool LerTrabalhadores(const std::string& texto, unsigned& n) {
  const char* fim = texto.data() + texto.size();
  auto [ate, erro] = std::from_chars(texto.data(), fim, n);
  // from_chars stops at the first non-digit without failing, so `ate == fim` is what refuses "4x".
  // "0" and "257" parse but fall outside the range, and `n` already holds them when this returns
  // false.
  return erro == std::errc() && ate == fim && n >= 1 && n <= 256;
}

}  // namespace

bool UsaArvore(const TLinhaDeComando& linha) {
  // A ';' counts as well: a filter such as "*.c;*.h" takes the tree's walk even without -r.
  return linha.arvore.recursivo || linha.previa || !linha.arvore.excluir.empty() ||
         linha.parametros.Filtro.find(';') != std::string::npos;
}

TLinhaDeComando LerLinhaDeComando(const std::vector<std::string>& argumentos) {
  TLinhaDeComando linha;
  linha.parametros.Backup = true;
  const unsigned nucleos = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; one worker is then the default,
  // until --jobs replaces it.
  linha.arvore.trabalhadores = nucleos > 0 ? nucleos : 1;
  std::vector<std::string> textos;
  bool opcoes = true;
  auto falha = [&](const TNamedText& texto, const std::string& valor) {
    if (linha.erro.empty()) linha.erro = Formatar(texto, {valor});
  };
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& argumento = argumentos[i];
    // An option's value: after '=' or the next argument.
    auto valor = [&](std::string_view nome, std::string& saida) {
      if (argumento == nome) {
        if (i + 1 >= argumentos.size()) return falha(zreplacecli::sfaltavalor, argumento), false;
        // Takes the next argument whatever it looks like: "--jobs --yes" reads "--yes" as the
        // value. `argumento` still refers to the option itself after the increment.
        saida = argumentos[++i];
        return true;
      }
      // Skips the name and the '=': "--jobs=8" leaves "8", and "--jobs=" leaves an empty text for
      // the caller to refuse.
      saida = argumento.substr(nome.size() + 1);
      return true;
    };
    std::string texto;
    // -r and -E must be tested before the branch for plain texts, which takes whatever does not
    // start with "--", even "-x".
    if (opcoes && argumento == "-r") {
      linha.arvore.recursivo = true;
    } else if (opcoes && (argumento == "-E" || argumento == "--regex")) {
      linha.parametros.Regex = true;
    } else if (!opcoes || !argumento.starts_with("--")) {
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
      // 11 is the length of "--encoding=". This option has no separate-value form, so a bare
      // "--encoding" ends as an unknown option.
      auto pedido = PedidoCodificacao(std::string_view(argumento).substr(11));
      if (pedido)
        linha.parametros.Codificacao = *pedido;
      else if (linha.erro.empty())
        linha.erro = Formatar(zreplacecli::scodificacaodesconhecida, {argumento.substr(11)});
    } else if (argumento == "--recursive") {
      linha.arvore.recursivo = true;
    } else if (argumento == "--include-vcs") {
      linha.arvore.incluirVcs = true;
    } else if (argumento == "--one-file-system") {
      linha.arvore.umSistemaArquivos = true;
    } else if (argumento == "--preview") {
      linha.previa = true;
    } else if (argumento == "--exclude" || argumento.starts_with("--exclude=")) {
      if (valor("--exclude", texto)) {
        // A name, never a path: it is compared with each name in a folder.
        if (texto.empty() || texto.find_first_of("\\/") != std::string::npos)
          falha(zreplacecli::sexcluirinvalido, texto);
        else
          linha.arvore.excluir.push_back(texto);
      }
    } else if (argumento == "--jobs" || argumento.starts_with("--jobs=")) {
      if (valor("--jobs", texto)) {
        if (LerTrabalhadores(texto, linha.arvore.trabalhadores))
          linha.trabalhadoresDados = true;
        else
          falha(zreplacecli::strabalhadoresinvalido, texto);
      }
    } else if (argumento == "--help") {
      linha.ajuda = true;
    } else if (argumento == "--version") {
      linha.versao = true;
    } else if (linha.erro.empty()) {
      linha.erro = Formatar(zreplacecli::sopcaodesconhecida, {argumento});
    }
  }
  // Help and version need no texts, so they leave before the count is checked.
  if (linha.ajuda || linha.versao || !linha.erro.empty()) return linha;
  if (textos.size() != 4) {
    linha.erro = Formatar(zreplacecli::snumeroargumentos, {std::to_string(textos.size())});
    return linha;
  }
  linha.parametros.Dir = textos[0];
  linha.parametros.Filtro = textos[1];
  linha.parametros.Localizar = textos[2];
  linha.parametros.Substituir = textos[3];
  if (linha.parametros.Regex) {
    // A mistyped pattern or group reference is wrong usage, told before any
    // folder is looked at.
    try {
      // Both objects are built only for the TErro they may throw, and dropped at once.
      const TRegex regex(linha.parametros.Localizar, !linha.parametros.CaseSensitive);
      const TModeloSubstituicao modelo(linha.parametros.Substituir, regex);
    } catch (const TErro& erro) {
      linha.erro = erro.Mensagem();
    }
  }
  return linha;
}
