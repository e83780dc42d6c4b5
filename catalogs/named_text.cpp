/*
 * Gathers the units' tables of named texts into one list and fills format texts with arguments
 * that are already strings. A conversion's letter, width and precision therefore have no effect on
 * the output; only its index matters.
 */
#include "catalogs/named_text.h"

#include <cstdlib>

// Each unit file defines its table; the order here is the order of the walk.
extern const TNamedTextTable kTabelaDbconst;
extern const TNamedTextTable kTabelaFpjson;
extern const TNamedTextTable kTabelaInifiles;
extern const TNamedTextTable kTabelaJsonparser;
extern const TNamedTextTable kTabelaJsonscanner;
extern const TNamedTextTable kTabelaLazutilsstrconsts;
extern const TNamedTextTable kTabelaLclstrconsts;
extern const TNamedTextTable kTabelaRtlconsts;
extern const TNamedTextTable kTabelaSysconst;
extern const TNamedTextTable kTabelaUmain;
extern const TNamedTextTable kTabelaVariants;
extern const TNamedTextTable kTabelaZbase;
extern const TNamedTextTable kTabelaZstream;
extern const TNamedTextTable kTabelaZreplacecli;

std::span<const TNamedTextTable> NamedTextTables() {
  // The order of this array, from sysconst to zreplacecli, is what callers walk. A new unit needs
  // an entry here besides its declaration above. The array is static because the returned span
  // only points into it.
  static const TNamedTextTable tables[] = {
      kTabelaSysconst, kTabelaRtlconsts, kTabelaInifiles,   kTabelaLclstrconsts, kTabelaLazutilsstrconsts,
      kTabelaDbconst,  kTabelaFpjson,    kTabelaJsonparser, kTabelaJsonscanner,  kTabelaVariants,
      kTabelaZbase,    kTabelaZstream,   kTabelaUmain,      kTabelaZreplacecli,
  };
  return tables;
}

std::string Formatar(std::string_view formato, const std::vector<std::string>& args) {
  std::string result;
  result.reserve(formato.size() + 64);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < formato.size()) {
    char c = formato[i];
    if (c != '%') {
      result += c;
      ++i;
      continue;
    }
    if (i + 1 < formato.size() && formato[i + 1] == '%') {
      result += '%';
      i += 2;
      continue;
    }
    // %[index:][-][width][.precision]type
    std::size_t j = i + 1;
    std::size_t digits_start = j;
    while (j < formato.size() && formato[j] >= '0' && formato[j] <= '9') ++j;
    std::size_t index = next;
    // Digits are an index only when a colon follows: "%1:s" takes args[1]. In "%5s" they are a
    // width, so j goes back and the loop below skips them.
    if (j < formato.size() && formato[j] == ':' && j > digits_start) {
      index = static_cast<std::size_t>(
          std::atoi(std::string(formato.substr(digits_start, j - digits_start)).c_str()));
      ++j;
    } else {
      j = digits_start;
    }
    while (j < formato.size() &&
           (formato[j] == '-' || formato[j] == '.' || (formato[j] >= '0' && formato[j] <= '9')))
      ++j;
    // A text that ends inside a conversion, or an index past the arguments, copies the conversion
    // as written and leaves next alone.
    if (j >= formato.size() || index >= args.size()) {
      result.append(formato.substr(i, j < formato.size() ? j + 1 - i : j - i));
      i = j + 1;
      continue;
    }
    result += args[index];
    // Counting goes on from the index just used: with {"a", "b"}, "%1:s %0:s %s" gives "b a b".
    // The inserted argument is not scanned again, so a % in a file name stays as it is.
    next = index + 1;
    i = j + 1;
  }
  return result;
}
