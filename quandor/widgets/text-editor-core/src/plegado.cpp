#include "quandor_widget_text_editor_core/plegado.hpp"

#include <algorithm>

namespace quandor_widget_text_editor_core {

Lines lines_of(const Buffer& b) {
  return {[&b] { return b.len_lines(); }, [&b](std::size_t l) { return b.line(l); }};
}

std::optional<std::size_t> sangria(std::string_view line) {
  std::size_t w = 0;
  for (char ch : line) {
    if (ch == ' ') w += 1;
    else if (ch == '\t') w = (w & ~std::size_t{3}) + 4;
    else if (ch == '\n' || ch == '\r') return std::nullopt;
    else return w;
  }
  return std::nullopt;
}

std::optional<Plegable> plegable_en(const std::vector<Plegable>& bloques, std::size_t line) {
  auto it = std::find_if(bloques.begin(), bloques.end(),
                         [&](const Plegable& p) { return p.inicio == line; });
  if (it == bloques.end()) return std::nullopt;
  return *it;
}

std::optional<Plegable> plegable_desde(std::size_t line, const Lines& lineas) {
  const std::size_t n = lineas.len_lines();
  if (line >= n) return std::nullopt;
  const auto w = sangria(lineas.line(line));
  if (!w) return std::nullopt;
  std::optional<std::size_t> end;
  for (std::size_t i = line + 1; i < n; ++i) {
    const auto s = sangria(lineas.line(i));
    if (!s) continue;
    if (*s <= *w) break;
    end = i;
  }
  if (!end) return std::nullopt;
  return Plegable{line, *end};
}

bool hay_plegable_en(std::size_t line, const Lines& lineas) {
  const std::size_t n = lineas.len_lines();
  if (line >= n) return false;
  const auto w = sangria(lineas.line(line));
  if (!w) return false;
  for (std::size_t i = line + 1; i < n; ++i) {
    if (const auto s = sangria(lineas.line(i))) return *s > *w;
  }
  return false;
}

std::vector<std::size_t> cadena_de_bloques(std::size_t line, std::size_t limit,
                                           const Lines& lineas) {
  std::vector<std::size_t> out;
  const std::size_t n = lineas.len_lines();
  const std::size_t stop = line > SIZE_MAX - limit ? SIZE_MAX : line + limit;
  std::optional<std::size_t> h;
  for (std::size_t i = line; i < stop && i < n; ++i) {
    if ((h = sangria(lineas.line(i)))) break;
  }
  if (!h) return out;
  const std::size_t low = line > limit ? line - limit : 0;
  for (std::size_t i = line; i-- > low;) {
    const auto w = sangria(lineas.line(i));
    if (!w || *w >= *h) continue;
    out.push_back(i);
    h = w;
    if (*w == 0) break;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<Plegable> plegables(std::vector<std::string> lines) {
  std::vector<Plegable> out;
  struct Open {
    std::size_t line, width;
  };
  std::vector<Open> open;
  std::optional<std::size_t> last;  // the previous non-blank line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto w = sangria(lines[i]);
    if (!w) continue;
    while (!open.empty() && open.back().width >= *w) {
      if (last && open.back().line < *last) out.push_back({open.back().line, *last});
      open.pop_back();
    }
    open.push_back({i, *w});
    last = i;
  }
  while (!open.empty()) {
    if (last && open.back().line < *last) out.push_back({open.back().line, *last});
    open.pop_back();
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Plegable& a, const Plegable& b) { return a.inicio < b.inicio; });
  return out;
}

}  // namespace quandor_widget_text_editor_core
