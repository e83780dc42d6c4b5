// The start-up step that puts the embedded message catalogs in force.
#pragma once

// Runs once, before any window exists; afterwards every named text reads its
// Brazilian Portuguese translation where the catalogs have one.
void LoadEmbeddedCatalogs();
