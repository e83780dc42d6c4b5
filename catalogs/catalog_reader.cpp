#include "catalogs/ascii.h"
#include "catalogs/catalog.h"

namespace {

// PO escapes; "\n" stands for the Windows line end, since every text shown
// by the program uses CR LF.
void AppendUnescaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    char next = text[++i];
    switch (next) {
      case 'n': out += "\r\n"; break;
      case 't': out += '\t'; break;
      default:  // \" and \\ included: the escaped byte itself
        out += next;
        break;
    }
  }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The bytes strictly between position `open` and the line's last byte.
std::string_view Between(std::string_view line, std::size_t open) {
  if (line.size() < open + 2) return {};
  return line.substr(open + 1, line.size() - open - 2);
}

class Reader {
 public:
  explicit Reader(TTranslationCatalog& catalog) : catalog_(catalog) {}

  void Line(std::string_view line) {
    if (!line.empty() && line[0] == '"') {
      AppendUnescaped(*field_, Between(line, 0));
    } else if (!line.empty() && line[0] == '#') {
      if (seen_msgstr_) Close();
      if (StartsWith(line, "#: ")) {
        identifier_.assign(line.substr(3));
        for (char& c : identifier_)
          if (c == ':') c = '.';
      } else if (StartsWith(line, "#, ")) {
        flags_.clear();
        AppendUnescaped(flags_, line.substr(3));
      }
      // "#| " previous texts and every other comment are not used.
    } else if (std::string* field = Keyword(line)) {
      if (seen_msgstr_) Close();
      field_ = field;
      std::size_t quote = line.find('"');
      AppendUnescaped(*field_, Between(line, quote));
      if (field == &translation_) seen_msgstr_ = true;
    } else {
      Close();
    }
  }

  void Close() {
    if (!identifier_.empty()) {
      if (!translation_.empty()) {
        std::string key = LowerAscii(identifier_);
        catalog_.Index[key] = catalog_.Entries.size();
        catalog_.Entries.push_back(TCatalogEntry{std::move(key), std::move(source_), std::move(translation_),
                                                 std::move(context_), std::move(flags_)});
      }
    } else if (!catalog_.HasHeader && !field_->empty()) {
      catalog_.HasHeader = true;
      catalog_.Header.SourceText = source_;
      catalog_.Header.Translation = *field_;
    }
    identifier_.clear();
    source_.clear();
    translation_.clear();
    context_.clear();
    flags_.clear();
    field_ = &source_;
    seen_msgstr_ = false;
  }

 private:
  // The field a keyword line ("msgid", a blank, a double quote) starts.
  std::string* Keyword(std::string_view line) {
    struct {
      std::string_view word;
      std::string* field;
    } const words[] = {{"msgctxt \"", &context_}, {"msgid \"", &source_}, {"msgstr \"", &translation_}};
    for (const auto& w : words)
      if (StartsWith(line, w.word)) return w.field;
    return nullptr;
  }

  TTranslationCatalog& catalog_;
  std::string identifier_, source_, translation_, context_, flags_;
  std::string* field_ = &source_;
  bool seen_msgstr_ = false;
};

}  // namespace

const TCatalogEntry* TTranslationCatalog::Find(std::string_view identifier_low) const {
  auto it = Index.find(std::string(identifier_low));
  return it == Index.end() ? nullptr : &Entries[it->second];
}

void ReadCatalogText(TTranslationCatalog& catalog, std::string_view text) {
  if (text.empty()) return;
  Reader reader(catalog);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = text.size();
    reader.Line(text.substr(pos, end - pos));
    // The terminator itself, then every CR and LF after it: blank lines
    // never reach the reader. A NUL byte ends a line and nothing more.
    pos = end + 1;
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
  }
  reader.Close();
}
