// Files the line model would corrupt: anything with a NUL byte near the
// start, or text in a 16- or 32-bit encoding announced by its byte-order mark.
#pragma once

#include <cstddef>
#include <string_view>

// How much of a file's start is looked at.
inline constexpr std::size_t kInicioExaminado = 8192;

// True for the first bytes of a binary file (at most kInicioExaminado of
// them are looked at).
bool PareceBinario(std::string_view inicio);
