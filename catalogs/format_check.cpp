/*
 * Compares the format conversions of each catalog entry's source text and translation, and records
 * a mismatch in the entry's flags. CheckFormatArguments splits the flags into words, lets
 * FormatArgumentsMatch compare the conversion letters that ExtractFormatLetters takes from both
 * texts, and joins the words again only when they change.
 */
#include "catalogs/ascii.h"
#include "catalogs/catalog.h"
#include "catalogs/utf8.h"

namespace {

std::vector<std::string> SplitFlags(std::string_view flags) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  // For "a, b" pos goes 0, 2, 5 and the loop ends; the <= still admits the empty tail after a last
  // comma, which is then dropped like any empty word.
  while (pos <= flags.size()) {
    std::size_t comma = flags.find(',', pos);
    if (comma == std::string_view::npos) comma = flags.size();
    std::string_view word = flags.substr(pos, comma - pos);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    if (!word.empty()) words.emplace_back(word);
    pos = comma + 1;
  }
  return words;
}

std::string JoinFlags(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out;
}

bool Contains(const std::vector<std::string>& words, std::string_view word) {
  for (const std::string& w : words)
    if (w == word) return true;
  return false;
}

}  // namespace

FormatLetters ExtractFormatLetters(std::string_view s) {
  static constexpr std::string_view kSkipped = ":-.0123456789";
  static constexpr std::string_view kGood = "DEFGMNPSUX";
  FormatLetters result;
  while (!s.empty() && s.find('%') != std::string_view::npos && result.BadPosition == 0) {
    s.remove_prefix(s.find('%') + 1);
    if (s.empty()) {
      // A text that ends in a lone % has no letter to push, so BadPosition is one past Letters.
      // After a bad letter it equals Letters.size(), and FormatArgumentsMatch tells the two cases
      // apart by that.
      result.BadPosition = result.Letters.size() + 1;
      break;
    }
    while (s.size() >= 2 && kSkipped.find(s[0]) != std::string_view::npos) s.remove_prefix(1);
    // Takes a whole UTF-8 character, so a non-ASCII letter is stored unbroken and then found bad
    // by its size.
    std::size_t length = Utf8CharLength(s);
    std::string letter(s.substr(0, length));
    if (letter.size() == 1) letter[0] = UpperAscii(letter[0]);
    // "%%" stands for a percent sign and takes no argument, so it leaves no letter.
    if (letter != "%") {
      result.Letters.push_back(letter);
      if (letter.size() != 1 || kGood.find(letter[0]) == std::string_view::npos)
        result.BadPosition = result.Letters.size();
    }
    s.remove_prefix(length);
  }
  return result;
}

bool FormatArgumentsMatch(std::string_view a, std::string_view b) {
  if (a == b) return true;
  FormatLetters first = ExtractFormatLetters(a);
  FormatLetters second = ExtractFormatLetters(b);
  std::vector<std::string>& l1 = first.Letters;
  std::vector<std::string>& l2 = second.Letters;
  // Only the conversions before the source's bad one count: "%s 100% sure" gives S and a space,
  // bad at 2, so S alone is compared with the translation's first letter.
  if (first.BadPosition != 0) {
    if (l1.size() == first.BadPosition) l1.pop_back();
    if (l2.size() > l1.size()) l2.resize(l1.size());
  } else if (second.BadPosition != 0) {
    // A bad conversion right after as many letters as the source has is dropped: "%s" against "%s
    // 100% certo" compares S with S and matches.
    if (second.BadPosition == l1.size() + 1 && l2.size() >= second.BadPosition)
      l2.resize(second.BadPosition - 1);
  }
  return l1 == l2;
}

void CheckFormatArguments(TTranslationCatalog& catalog) {
  for (TCatalogEntry& entry : catalog.Entries) {
    std::vector<std::string> words = SplitFlags(entry.Flags);
    bool has_percent =
        entry.SourceText.find('%') != std::string::npos || entry.Translation.find('%') != std::string::npos;
    if (has_percent && !FormatArgumentsMatch(entry.SourceText, entry.Translation)) {
      // With both words present the flag string stays as it was, spacing included.
      if (Contains(words, "fuzzy") && Contains(words, "badformat")) continue;
      if (!Contains(words, "fuzzy")) words.emplace_back("fuzzy");
      if (!Contains(words, "badformat")) words.emplace_back("badformat");
    } else {
      if (!Contains(words, "badformat")) continue;
      // Only badformat goes; fuzzy stays, since nothing here tells whether this check set it.
      std::erase(words, "badformat");
    }
    entry.Flags = JoinFlags(words);
  }
}
