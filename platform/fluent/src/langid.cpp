// BCP 47 language identifiers: language, script, region and variants, no extensions.
#include "platform/fluent.hpp"

#include <algorithm>

namespace platform::fluent {
namespace {

// True for an empty string, so callers check the length as well. The predicates below know ASCII
// alone and do not depend on the C locale.
bool all_of(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return alpha(c) || digit(c); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace

// Parts come out in the order in which parse_language_id reads them; "ES_pe" parses and prints as
// "es-PE".
std::string LanguageId::to_string() const {
  std::string out = language;
  for (const std::string* part : {&script, &region})
    if (!part->empty()) out += "-" + *part;
  for (const auto& v : variants) out += "-" + v;
  return out;
}

std::expected<LanguageId, std::string> parse_language_id(std::string_view text) {
  std::vector<std::string_view> subtags;
  std::size_t from = 0;
  // Runs one step past the end to store the last subtag. Empty text yields one empty subtag, so
  // front() is valid and the length check refuses it.
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k == text.size() || text[k] == '-' || text[k] == '_') {
      subtags.push_back(text.substr(from, k - from));
      from = k + 1;
    }
  }
  LanguageId id;
  const std::string_view lang = subtags.front();
  // Four letters are refused here, as that length belongs to scripts.
  if (!((lang.size() >= 2 && lang.size() <= 3) || (lang.size() >= 5 && lang.size() <= 8)) ||
      !all_of(lang, alpha))
    return std::unexpected("subetiqueta de idioma inválida: «" + std::string(lang) + "»");
  id.language = lowered(lang);

  std::size_t k = 1;
  // Script and region are optional, but their order is fixed: k moves past a subtag only when its
  // shape fits, and what is left must be variants. In "es-PE-Latn", Latn is refused.
  if (k < subtags.size() && subtags[k].size() == 4 && all_of(subtags[k], alpha)) {
    id.script = lowered(subtags[k]);
    id.script[0] = upper(id.script[0]);
    ++k;
  }
  if (k < subtags.size() && ((subtags[k].size() == 2 && all_of(subtags[k], alpha)) ||
                             (subtags[k].size() == 3 && all_of(subtags[k], digit)))) {
    for (char c : subtags[k]) id.region.push_back(upper(c));
    ++k;
  }
  for (; k < subtags.size(); ++k) {
    const std::string_view v = subtags[k];
    // Four characters qualify when the first is a digit, as in "1996".
    const bool ok = ((v.size() >= 5 && v.size() <= 8) || (v.size() == 4 && digit(v[0]))) && all_of(v, alnum);
    if (!ok) return std::unexpected("subetiqueta inválida: «" + std::string(v) + "»");
    id.variants.push_back(lowered(v));
  }
  return id;
}

}  // namespace platform::fluent
