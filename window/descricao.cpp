/*
 * Holds the fixed table that describes the main window and derives layout, focus order and
 * accelerators from it. Controls refer to their group box by name, so the functions resolve
 * parents by searching the same table. The focus order comes from a recursive walk down the
 * parents, the absolute positions from a recursive climb up them. The data is constant and static,
 * so pointers and spans handed out stay valid for the whole run.
 */
#include "window/descricao.h"

#include <algorithm>
#include <cstring>

#include "catalogs/ascii.h"

namespace {

using enum TTipoControle;

// Values at 96 dots per inch. Labels and check boxes grow to their captions
// when the font in use needs more room (see frm_main.cpp).
const TDescricaoJanela kJanela{"Zentavolo Replace", 440, 374, 499, 182, "MS Sans Serif", -11};

// Row order matters beyond layout: frm_main.cpp derives control ids and handle positions from it,
// and BotaoDoAtalho takes the first match.
const TDescricaoControle kControles[] = {
    // name, kind, parent, left, top, width, height, caption, tab order, group client area
    {"grpArquivo", GrupoBox, nullptr, 15, 15, 410, 133, "Arquivos", 0, 406, 115},
    {"Label1", Rotulo, "grpArquivo", 13, 11, 39, 13, "Diretório", -1},
    {"Label2", Rotulo, "grpArquivo", 13, 61, 22, 13, "Filtro", -1},
    {"edtDir", Edicao, "grpArquivo", 13, 26, 300, 21, "", 0},
    {"btnProcurar", Botao, "grpArquivo", 318, 26, 75, 21, "&Procurar", 1},
    {"edtFiltro", Edicao, "grpArquivo", 13, 76, 121, 21, "", 2},
    {"grpLocalizar", GrupoBox, nullptr, 15, 160, 410, 80, "Localizar e substituir", 1, 406, 62},
    {"Label3", Rotulo, "grpLocalizar", 13, 11, 42, 13, "Localizar", -1},
    {"Label4", Rotulo, "grpLocalizar", 208, 10, 61, 13, "Substituir por", -1},
    {"edtLocalizar", Edicao, "grpLocalizar", 13, 26, 180, 21, "", 0},
    {"edtSubstituir", Edicao, "grpLocalizar", 208, 26, 180, 21, "", 1},
    {"btnProcessar", Botao, nullptr, 325, 250, 100, 25, "&Processar", 3},
    {"btnFechar", Botao, nullptr, 325, 310, 100, 25, "&Fechar", 5},
    // Tab order 6 is stored, but a panel never takes the focus.
    {"pnlStatus", Painel, nullptr, 0, 354, 440, 20, nullptr, -1},
    {"grpOpc", GrupoBox, nullptr, 12, 250, 300, 90, "Opções", 2, 296, 72},
    {"chkBackup", Caixa, "grpOpc", 13, 11, 143, 19, "Fazer cópia de segurança", 0},
    {"chkCaseSensitive", Caixa, "grpOpc", 13, 41, 196, 19, "Diferenciar minúsculas de maiúsculas", 1},
    {"btnSobre", Botao, nullptr, 325, 280, 100, 25, "&Sobre", 4},
};

// Two null parents match and a null never matches a name, so strcmp is not given a null pointer.
bool MesmoPai(const TDescricaoControle& c, const char* pai) {
  if (c.Pai == nullptr || pai == nullptr) return c.Pai == pai;
  return std::strcmp(c.Pai, pai) == 0;
}

// A group box contributes its children at its own place, not itself. From the window down this
// gives edtDir, btnProcurar, edtFiltro, then the fields of grpLocalizar, the check boxes, and
// btnProcessar, btnSobre, btnFechar.
void AcrescentarFoco(const char* pai, std::vector<std::string>& ordem) {
  std::vector<const TDescricaoControle*> filhos;
  for (const auto& c : kControles) {
    if (MesmoPai(c, pai) && c.TabOrder >= 0) filhos.push_back(&c);
  }
  std::stable_sort(filhos.begin(), filhos.end(), [](auto* a, auto* b) { return a->TabOrder < b->TabOrder; });
  for (const auto* c : filhos) {
    if (c->Tipo == GrupoBox) {
      AcrescentarFoco(c->Nome, ordem);
    } else {
      ordem.emplace_back(c->Nome);
    }
  }
}

}  // namespace

const TDescricaoJanela& DescricaoJanela() { return kJanela; }

std::span<const TDescricaoControle> DescricaoControles() { return kControles; }

const TDescricaoControle* ProcurarControle(const std::string& nome) {
  for (const auto& c : kControles) {
    if (nome == c.Nome) return &c;
  }
  return nullptr;
}

TRetangulo RetanguloNaJanela(const TDescricaoControle& controle) {
  TRetangulo r{controle.Left, controle.Top, controle.Width, controle.Height};
  if (controle.Pai == nullptr) return r;
  // The result is dereferenced unchecked, so each Pai must name a row of the table.
  const TDescricaoControle* grupo = ProcurarControle(controle.Pai);
  // The frame is as thick on the left, right and bottom; the rest of the
  // height difference is the caption's band at the top.
  int borda = (grupo->Width - grupo->ClientWidth) / 2;
  // For edtDir in grpArquivo, borda is (410 - 406) / 2 = 2 and topo is 133 - 115 - 2 = 16, which
  // puts it at 13 + 15 + 2 = 30 and 26 + 15 + 16 = 57.
  int topo = grupo->Height - grupo->ClientHeight - borda;
  TRetangulo g = RetanguloNaJanela(*grupo);
  r.Left += g.Left + borda;
  r.Top += g.Top + topo;
  return r;
}

std::vector<std::string> OrdemDeFoco() {
  std::vector<std::string> ordem;
  AcrescentarFoco(nullptr, ordem);
  return ordem;
}

std::optional<char> LetraDeAtalho(const char* caption) {
  if (caption == nullptr) return std::nullopt;
  for (const char* p = caption; *p != '\0'; ++p) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    // A lone "&" at the end marks nothing.
    if (p[1] == '\0') return std::nullopt;
    return UpperAscii(p[1]);
  }
  return std::nullopt;
}

const TDescricaoControle* BotaoDoAtalho(char letra) {
  char alvo = UpperAscii(letra);
  for (const auto& c : kControles) {
    // A caption without a mark yields nullopt, which compares unequal to every letter. For 'p' the
    // answer is btnProcurar, whose row precedes btnProcessar.
    if (c.Tipo == Botao && LetraDeAtalho(c.Caption) == alvo) return &c;
  }
  return nullptr;
}
