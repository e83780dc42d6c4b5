// The start-up step that puts the embedded message catalogs in force.
#pragma once

#include <functional>
#include <string_view>

// Runs once, before any window exists; afterwards every named text reads its
// Brazilian Portuguese translation where the catalogs have one.
void LoadEmbeddedCatalogs();

// Receives an error that the catalog step caught while putting texts in
// force: `title` is the diagnostic line "Exception while translating:" and
// `message` the error's message. The program's diagnostic log writes both
// and a stack trace. Until one is set, such reports are discarded.
using CatalogDiagnosticHook = std::function<void(std::string_view title, std::string_view message)>;
void SetCatalogDiagnosticHook(CatalogDiagnosticHook hook);
