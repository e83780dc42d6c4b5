// libFuzzer target: any bytes read as a catalog, checked, and looked up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogs/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TTranslationCatalog catalog;
  ReadCatalogText(catalog, text);
  CheckFormatArguments(catalog);
  for (const TCatalogEntry& entry : catalog.Entries) {
    if (entry.Translation.empty()) __builtin_trap();  // never stored empty
    if (catalog.Find(entry.IdentifierLow) == nullptr) __builtin_trap();
    LookUpTranslation(catalog, entry.IdentifierLow, entry.SourceText);
    // The check is symmetric in what it accepts as byte-equal.
    if (entry.SourceText == entry.Translation && !FormatArgumentsMatch(entry.SourceText, entry.Translation))
      __builtin_trap();
  }
  // The input split in two, as a source text and its translation.
  std::size_t half = size / 2;
  FormatArgumentsMatch(text.substr(0, half), text.substr(half));
  return 0;
}
