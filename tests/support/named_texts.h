// The named texts as tests reach them: one by its full name, and all of them
// back to their built-in values after a test put others in force.
#pragma once

#include <string_view>

#include "catalogs/named_text.h"

// nullptr when no table holds `name`.
inline TNamedText* FindNamedText(std::string_view name) {
  for (const TNamedTextTable& table : NamedTextTables())
    for (TNamedText* text : table.Texts)
      if (name == text->Name) return text;
  return nullptr;
}

inline void ResetNamedTexts() {
  for (const TNamedTextTable& table : NamedTextTables())
    for (TNamedText* text : table.Texts) text->CurrentText = text->DefaultText;
}
