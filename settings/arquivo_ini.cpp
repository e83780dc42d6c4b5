/*
 * Parses settings lines into sections and entries held in memory, looks values up there and turns
 * them back into lines. Each write ends in AtualizarArquivo, which builds the lines, writes the
 * file and parses those same lines again, so memory matches what a later read would give. Lookups
 * go through Procurar and NomesIguais, so comments and nameless entries keep their places in the
 * lists without ever being found.
 */
#include "settings/arquivo_ini.h"

#include "catalogs/ascii.h"
#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "engine/execucao/arquivos.h"
#include "platform/files.h"

namespace {

constexpr std::string_view kMarcaUtf8 = "\xEF\xBB\xBF";

// The cast matters where char is signed: byte 0xC3 would be negative, count as blank and be
// trimmed off accented text.
bool Branco(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Removes control bytes and blanks at both ends; bytes from 0x80 up are text.
std::string_view Aparar(std::string_view s) {
  while (!s.empty() && Branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && Branco(s.back())) s.remove_suffix(1);
  return s;
}

bool Comentario(std::string_view s) { return !s.empty() && s.front() == ';'; }

// The first item whose name matches; later ones of the same name are kept
// in the file but never looked up.
template <typename Lista>
auto Procurar(Lista& lista, std::string_view nome) -> decltype(&lista.front()) {
  for (auto& item : lista)
    if (NomesIguais(item.Nome, nome)) return &item;
  return nullptr;
}

// Everything up to and including the last separator or drive colon.
std::string ParteDaPasta(const std::string& caminho) {
  // "C:\cfg\a.ini" gives "C:\cfg\"; "a.ini" gives an empty string, for which AtualizarArquivo
  // creates no folder.
  std::size_t corte = caminho.find_last_of("\\/:");
  return corte == std::string::npos ? std::string() : caminho.substr(0, corte + 1);
}

}  // namespace

bool NomesIguais(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || Comentario(a) || Comentario(b) || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string TArquivoIni::LerTexto(std::string_view secao, std::string_view chave,
                                  const std::string& padrao) const {
  const TSecaoIni* s = Procurar(Secoes, secao);
  if (s == nullptr) return padrao;
  const TChaveIni* c = Procurar(s->Chaves, chave);
  return c == nullptr ? padrao : c->Valor;
}

bool TArquivoIni::LerLogico(std::string_view secao, std::string_view chave, bool padrao) const {
  // The empty default makes a missing entry look like an empty value, so both end in `padrao`.
  std::string v = LerTexto(secao, chave, std::string());
  if (v.empty()) return padrao;
  // Only the first byte counts: "1" and "10" are true, "0" and "true" are false.
  return v.front() == '1';
}

void TArquivoIni::GravarTexto(std::string_view secao, std::string_view chave, std::string_view valor) {
  if (!secao.empty() && !chave.empty()) {
    TSecaoIni* s = Procurar(Secoes, secao);
    // The pointer stays good because Secoes does not grow again before its last use.
    if (s == nullptr) s = &Secoes.emplace_back(TSecaoIni{std::string(secao), {}});
    TChaveIni* c = Procurar(s->Chaves, chave);
    if (c != nullptr)
      c->Valor = valor;
    else
      s->Chaves.push_back(TChaveIni{std::string(chave), std::string(valor)});
  }
  // Reached even when an empty name skipped the change, so the file is rewritten in that case too.
  AtualizarArquivo();
}

void TArquivoIni::GravarLogico(std::string_view secao, std::string_view chave, bool valor) {
  GravarTexto(secao, chave, valor ? "1" : "0");
}

void TArquivoIni::AnalisarLinhas(TLinhas linhas) {
  Secoes.clear();
  // The section that receives entries. Adding to Secoes may move its elements, so this is set
  // again from each emplace_back.
  TSecaoIni* atual = nullptr;
  // The mark is cut off before parsing, since a first header behind it would not begin with '['.
  // Lines without a mark leave an earlier MarcaUtf8 as it was.
  if (!linhas.empty() && linhas.front().starts_with(kMarcaUtf8)) {
    MarcaUtf8 = kMarcaUtf8;
    linhas.front().erase(0, kMarcaUtf8.size());
  }
  for (const std::string& linha : linhas) {
    std::string_view s = Aparar(linha);
    if (s.empty()) continue;
    if (Comentario(s) && atual == nullptr) {
      // Only the first leading comment opens this section; what follows, up to the next header,
      // becomes its entries.
      atual = &Secoes.emplace_back(TSecaoIni{std::string(s), {}, true});
    } else if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
      atual = &Secoes.emplace_back(TSecaoIni{std::string(s.substr(1, s.size() - 2)), {}});
    } else if (atual == nullptr) {
      // Lines before the first header that are not comments are dropped.
    } else if (Comentario(s)) {
      atual->Chaves.push_back(TChaveIni{std::string(s), {}});
    } else if (std::size_t igual = s.find('='); igual != std::string_view::npos) {
      // The first '=' splits the line: "a = b=c" gives the name "a" and the value "b=c".
      atual->Chaves.push_back(
          TChaveIni{std::string(Aparar(s.substr(0, igual))), std::string(Aparar(s.substr(igual + 1)))});
    } else {
      atual->Chaves.push_back(TChaveIni{{}, std::string(s)});
    }
  }
}

TLinhas TArquivoIni::Linhas() const {
  TLinhas linhas;
  for (std::size_t i = 0; i < Secoes.size(); ++i) {
    const TSecaoIni& secao = Secoes[i];
    linhas.push_back(secao.Comentario ? secao.Nome : "[" + secao.Nome + "]");
    for (const TChaveIni& chave : secao.Chaves)
      linhas.push_back(Comentario(chave.Nome) ? chave.Nome : chave.Nome + "=" + chave.Valor);
    // Parsing skips blank lines, so these separators do not pile up over repeated rewrites.
    if (i + 1 < Secoes.size() && !secao.Comentario) linhas.emplace_back();
  }
  if (!linhas.empty()) linhas.front().insert(0, MarcaUtf8);
  return linhas;
}

void TArquivoIni::AtualizarArquivo() {
  TLinhas linhas = Linhas();
  std::string pasta = ParteDaPasta(NomeArquivo);
  if (!pasta.empty() && !plat::CreateFolders(pasta))
    throw TErro(Formatar(inifiles::serrcouldnotcreatepath, {pasta}));
  GravarLinhas(NomeArquivo, linhas);
  // What a fresh read of the file would give: values set with surrounding
  // blanks are trimmed now, and a value holding a line break becomes the
  // lines it was written as.
  AnalisarLinhas(DividirLinhas(JuntarLinhas(linhas)));
}

std::unique_ptr<TArquivoIni> AbrirArquivoIni(const std::string& nomeArquivo) {
  auto ini = std::make_unique<TArquivoIni>(nomeArquivo);
  auto atributos = plat::GetAttributes(nomeArquivo);
  // Without a file the object has no sections, and every lookup returns its default until
  // something is written.
  if (atributos && (*atributos & plat::kAttrDirectory) == 0) ini->AnalisarLinhas(LerLinhas(nomeArquivo));
  return ini;
}
