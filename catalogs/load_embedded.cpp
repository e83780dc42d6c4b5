/*
 * Gathers the embedded resources whose names mark them as catalogs, joins their bytes in the order
 * found, and reads the result as a single catalog, which is checked and then applied. A resource
 * that cannot be found throws before anything is applied.
 */
#include "catalogs/ascii.h"
#include "catalogs/catalog.h"
#include "catalogs/embedded.h"
#include "catalogs/erro.h"
#include "catalogs/texts.h"
#include "platform/resources.h"

bool CollectCatalogName(const char* name, std::vector<std::string>& names) {
  std::string_view whole(name);
  std::string_view prefix = whole.substr(0, whole.find('_'));
  // The part before the first underscore decides, in upper or lower case: "ExTranslation_pt" is
  // kept and "Extra_pt" is not. A name without an underscore is compared whole.
  if (UpperAscii(prefix) == "EXTRANSLATION") names.emplace_back(whole);
  return true;
}

void MergeAndApplyCatalogs(const std::vector<std::string>& names) {
  std::string merged;
  for (const std::string& name : names) {
    std::optional<std::string_view> bytes = plat::FindRawResource(name);
    if (!bytes) throw TErro(Formatar(rtlconsts::sresnotfound, {name}));
    merged.append(*bytes);
  }
  TTranslationCatalog catalog;
  ReadCatalogText(catalog, merged);
  // Has to come before ApplyCatalog, so that the entries handed over already carry the flags set
  // here.
  CheckFormatArguments(catalog);
  ApplyCatalog(catalog);
}

void LoadEmbeddedCatalogs() {
  std::vector<std::string> names;
  plat::EnumRawResourceNames([&names](const char* name) { return CollectCatalogName(name, names); });
  MergeAndApplyCatalogs(names);
}
