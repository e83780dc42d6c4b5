/*
 * Checks the table that describes the window's controls and the functions that derive layout and
 * keyboard behaviour from it. A control's position is relative to its parent, and
 * RetanguloNaJanela turns it into window coordinates by adding the group box's client origin.
 * Parents are referred to by name, so the lookup by name ties the table together. Focus order and
 * accelerators follow from the same table.
 */
#include "window/descricao.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Descricao, PlacesControlsInsideTheirGroupBoxesClientArea) {
  // name, left, top in the window's client area
  struct Caso {
    const char* nome;
    TRetangulo esperado;
  };
  // Worked through for Label1: grpArquivo at 15,15 has its client origin at 17,31, so a label 13
  // in and 11 down lands at 30,42.
  const Caso casos[] = {
      {"grpArquivo", {15, 15, 410, 133}},
      // grpArquivo's client area starts 2 in and 16 down (410x133 around 406x115).
      {"Label1", {30, 42, 39, 13}},
      {"edtDir", {30, 57, 300, 21}},
      {"btnProcurar", {335, 57, 75, 21}},
      {"edtFiltro", {30, 107, 121, 21}},
      {"Label4", {225, 186, 61, 13}},
      {"edtSubstituir", {225, 202, 180, 21}},
      // grpOpc sits at 12, not 15, and its client area is 296x72 in 300x90.
      {"chkBackup", {27, 277, 143, 19}},
      {"chkCaseSensitive", {27, 307, 196, 19}},
      {"btnProcessar", {325, 250, 100, 25}},
      {"pnlStatus", {0, 354, 440, 20}},
  };
  for (const auto& caso : casos) {
    const TDescricaoControle* c = ProcurarControle(caso.nome);
    ASSERT_NE(c, nullptr) << caso.nome;
    EXPECT_EQ(RetanguloNaJanela(*c), caso.esperado) << caso.nome;
  }
}

TEST(Descricao, EveryControlLiesInsideTheClientAreaAndItsGroup) {
  const auto& janela = DescricaoJanela();
  std::set<std::string> nomes;
  for (const auto& c : DescricaoControles()) {
    // Names must be unique because ProcurarControle and the Pai links identify controls by them.
    EXPECT_TRUE(nomes.insert(c.Nome).second) << "duplicate " << c.Nome;
    TRetangulo r = RetanguloNaJanela(c);
    EXPECT_GE(r.Left, 0) << c.Nome;
    EXPECT_LE(r.Left + r.Width, janela.ClientWidth) << c.Nome;
    // Top + Height is the first row past the control, so touching the edge is allowed; pnlStatus
    // ends at 354 + 20 = 374.
    EXPECT_LE(r.Top + r.Height, janela.ClientHeight) << c.Nome;
    // A control placed directly on the window has no group to be compared with.
    if (c.Pai == nullptr) continue;
    TRetangulo g = RetanguloNaJanela(*ProcurarControle(c.Pai));
    EXPECT_LE(r.Left + r.Width, g.Left + g.Width) << c.Nome;
    EXPECT_LE(r.Top + r.Height, g.Top + g.Height) << c.Nome;
  }
}

TEST(Descricao, FocusOrderDescendsIntoGroupBoxesAndSkipsPanelAndLabels) {
  const std::vector<std::string> esperado = {
      "edtDir",    "btnProcurar",      "edtFiltro",    "edtLocalizar", "edtSubstituir",
      "chkBackup", "chkCaseSensitive", "btnProcessar", "btnSobre",     "btnFechar"};
  EXPECT_EQ(OrdemDeFoco(), esperado);
}

TEST(Descricao, AcceleratorGoesToTheFirstButtonInDescriptionOrder) {
  struct Caso {
    char letra;
    const char* botao;  // nullptr: none
  };
  // Upper and lower case find the same button.
  const Caso casos[] = {
      {'P', "btnProcurar"},
      {'p', "btnProcurar"},
      {'F', "btnFechar"},
      {'s', "btnSobre"},
      // Labels, group boxes and check boxes carry no accelerator.
      {'D', nullptr},
      {'A', nullptr},
      {'O', nullptr},
      {'L', nullptr},
  };
  for (const auto& caso : casos) {
    const TDescricaoControle* b = BotaoDoAtalho(caso.letra);
    if (caso.botao == nullptr) {
      EXPECT_EQ(b, nullptr) << caso.letra;
    } else {
      ASSERT_NE(b, nullptr) << caso.letra;
      EXPECT_STREQ(b->Nome, caso.botao);
    }
  }
}

// A doubled ampersand is a literal one and is skipped as a pair, so "A && &B" gives B. The letter
// comes back in upper case; a trailing ampersand or a null caption gives none.
TEST(Descricao, AcceleratorLetterOfACaption) {
  EXPECT_EQ(LetraDeAtalho("&Fechar"), 'F');
  EXPECT_EQ(LetraDeAtalho("Sal&var"), 'V');
  EXPECT_EQ(LetraDeAtalho("A && B"), std::nullopt);
  EXPECT_EQ(LetraDeAtalho("A && &B"), 'B');
  EXPECT_EQ(LetraDeAtalho("fim&"), std::nullopt);
  EXPECT_EQ(LetraDeAtalho(nullptr), std::nullopt);
}

}  // namespace
