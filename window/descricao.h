// The main window's description: one table of every control with its
// position, size, caption and tab order, and the rules derived from it
// (absolute layout, focus order, accelerators).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

enum class TTipoControle { GrupoBox, Rotulo, Edicao, Botao, Caixa, Painel };

struct TDescricaoControle {
  const char* Nome;
  TTipoControle Tipo;
  const char* Pai;  // nullptr: the window itself
  int Left, Top, Width, Height;
  const char* Caption;  // UTF-8; nullptr when none is stored
  int TabOrder;         // within its parent; -1 for controls that never take the focus
  // Group boxes only: the client area inside the frame and below the caption.
  int ClientWidth = 0, ClientHeight = 0;
};

struct TDescricaoJanela {
  const char* Caption;
  int ClientWidth, ClientHeight;
  int StoredLeft, StoredTop;  // replaced by centring on the screen
  const char* Fonte;
  int AlturaFonte;  // negative: character height in pixels
};

// The window's own settings.
const TDescricaoJanela& DescricaoJanela();
// Every control, in the order of the description (each group box is
// followed by its children).
std::span<const TDescricaoControle> DescricaoControles();

// The control named `nome`, or nullptr.
const TDescricaoControle* ProcurarControle(const std::string& nome);

struct TRetangulo {
  int Left, Top, Width, Height;
  bool operator==(const TRetangulo&) const = default;
};

// Where a control lies in the window's client area: controls inside a group
// box are placed relative to that box's client area.
TRetangulo RetanguloNaJanela(const TDescricaoControle& controle);

// Names of the controls that take the focus, in Tab order: controls of one
// parent by tab order, each group box replaced by its own children.
std::vector<std::string> OrdemDeFoco();

// The letter a caption marks with "&" (upper case), if any; "&&" is a
// literal ampersand.
std::optional<char> LetraDeAtalho(const char* caption);

// The button that Alt+`letra` clicks: the first in description order whose
// caption marks that letter; nullptr when none does.
const TDescricaoControle* BotaoDoAtalho(char letra);
