#include "catalogs/embedded.h"

// Placeholder until the catalog reader lands: every text keeps its default.
void LoadEmbeddedCatalogs() {}
