// Named, replaceable user-visible texts. Code that shows one reads its
// CurrentText at that moment, so a catalog applied at start-up is in force.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TNamedText {
  // The built-in text is also the one in force until a catalog replaces it.
  TNamedText(const char* name, std::string text)
      : Name(name), DefaultText(text), CurrentText(std::move(text)) {}

  const char* Name;         // unit and identifier, lower case: "rtlconsts.sfopenerror"
  std::string DefaultText;  // built in, UTF-8
  std::string CurrentText;  // in force; DefaultText until a catalog replaces it
};

// One unit's table of named texts.
struct TNamedTextTable {
  const char* Unit;
  std::span<TNamedText* const> Texts;
};

// Every table the program holds, in a fixed order.
std::span<const TNamedTextTable> NamedTextTables();

// Fills the format text's conversions (%s, %d, with optional index "%0:s",
// width and precision ignored; "%%" gives "%") with `args`, taken in order
// unless an index says otherwise. A conversion without an argument stays as
// written.
std::string Formatar(std::string_view formato, const std::vector<std::string>& args);

// Formats a named text's current value.
inline std::string Formatar(const TNamedText& texto, const std::vector<std::string>& args) {
  return Formatar(texto.CurrentText, args);
}
