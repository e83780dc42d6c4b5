// PO message catalogs in memory: the reader, the format check, the lookup and
// the walk that puts translations in force.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogs/named_text.h"

struct TCatalogEntry {
  std::string IdentifierLow;  // "unit.identifier", ASCII letters lower-cased
  std::string SourceText;
  std::string Translation;  // never empty in a stored entry
  std::string Context;
  std::string Flags;  // comma-separated words
};

struct TTranslationCatalog {
  std::vector<TCatalogEntry> Entries;  // reading order
  // IdentifierLow -> position in Entries; a later entry wins.
  std::unordered_map<std::string, std::size_t> Index;
  bool HasHeader = false;
  TCatalogEntry Header;  // SourceText and Translation (the collected header text)

  const TCatalogEntry* Find(std::string_view identifier_low) const;
};

// Reads PO text (UTF-8, used as is) into `catalog`. Never fails: lines it
// does not understand close the entry being collected.
void ReadCatalogText(TTranslationCatalog& catalog, std::string_view text);

// The upper-cased conversion letters of a format text (one character each,
// UTF-8) and the 1-based position of the first bad one, 0 when none.
struct FormatLetters {
  std::vector<std::string> Letters;
  std::size_t BadPosition = 0;
};
FormatLetters ExtractFormatLetters(std::string_view text);

// Whether a translation takes the same format arguments as its source text.
bool FormatArgumentsMatch(std::string_view a, std::string_view b);

// Flags entries whose translation would format differently from the source
// ("fuzzy", "badformat") and clears "badformat" from the others.
void CheckFormatArguments(TTranslationCatalog& catalog);

// The text to put in force for the named text `name`: the entry's
// translation unless missing or flagged, else `default_text`; one trailing
// line end is removed either way.
std::string LookUpTranslation(const TTranslationCatalog& catalog, std::string_view name,
                              const std::string& default_text);

// Puts the catalog's translations in force for every named text. An error
// during the walk ends it and is reported to the catalog diagnostics hook
// (catalogs/embedded.h); the texts already replaced keep their new text.
void ApplyCatalog(const TTranslationCatalog& catalog);

// The same walk over chosen tables, with `put` storing each result (tests
// make it fail part-way).
using PutText = std::function<void(TNamedText& text, std::string&& value)>;
void ApplyCatalog(const TTranslationCatalog& catalog, std::span<const TNamedTextTable> tables,
                  const PutText& put);

// Appends `name` to `names` when the part before its first underscore (the
// whole name without one) is "ExTranslation", letter case aside. Always
// returns true: the enumeration goes on.
bool CollectCatalogName(const char* name, std::vector<std::string>& names);

// Joins the named raw-data resources, in list order and with nothing between
// them, reads them as one catalog and applies it. A name that cannot be
// opened raises TErro.
void MergeAndApplyCatalogs(const std::vector<std::string>& names);
