/*
 * Walks the tables of named texts, looks each one up in a catalog by its lower-cased name and
 * hands the resulting text to a callback, which by default overwrites the current text. Exceptions
 * stop at the walk and go to a replaceable hook, so set the hook before applying a catalog.
 */
#include <exception>

#include "catalogs/ascii.h"
#include "catalogs/catalog.h"
#include "catalogs/embedded.h"

namespace {

// A function-local static is built on first use, so the hook can be set even during static
// initialisation.
CatalogDiagnosticHook& DiagnosticHook() {
  static CatalogDiagnosticHook hook;
  return hook;
}

void ReportCaught(std::string_view message) {
  const CatalogDiagnosticHook& hook = DiagnosticHook();
  if (!hook) return;
  try {
    hook("Exception while translating:", message);
  } catch (...) {
    // The log is best effort; start-up goes on without it.
  }
}

}  // namespace

void SetCatalogDiagnosticHook(CatalogDiagnosticHook hook) { DiagnosticHook() = std::move(hook); }

std::string LookUpTranslation(const TTranslationCatalog& catalog, std::string_view name,
                              const std::string& default_text) {
  std::string result = default_text;
  if (const TCatalogEntry* entry = catalog.Find(LowerAscii(name))) {
    std::string flags = LowerAscii(entry->Flags);
    // A substring test, so the position in the comma-separated list does not matter.
    if (flags.find("fuzzy") == std::string::npos && flags.find("badformat") == std::string::npos)
      result = entry->Translation;
  }
  std::size_t n = result.size();
  if (n > 1 && result[n - 2] == '\r' && result[n - 1] == '\n') {
    // "OK\r\n" becomes "OK", but a bare "\r\n" stays whole.
    if (n > 2) result.resize(n - 2);
  } else if (n > 0 && (result[n - 1] == '\r' || result[n - 1] == '\n')) {
    result.resize(n - 1);
  }
  return result;
}

void ApplyCatalog(const TTranslationCatalog& catalog, std::span<const TNamedTextTable> tables,
                  const PutText& put) {
  try {
    for (const TNamedTextTable& table : tables) {
      for (TNamedText* text : table.Texts) {
        std::string value = LookUpTranslation(catalog, text->Name, text->DefaultText);
        // An empty result leaves the text as it was.
        if (!value.empty()) put(*text, std::move(value));
      }
    }
  } catch (const std::exception& error) {
    ReportCaught(error.what());
  } catch (...) {
    ReportCaught("unknown error");
  }
}

void ApplyCatalog(const TTranslationCatalog& catalog) {
  ApplyCatalog(catalog, NamedTextTables(),
               [](TNamedText& text, std::string&& value) { text.CurrentText = std::move(value); });
}
