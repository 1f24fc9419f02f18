// Every character the editor can draw has a glyph in the fonts the typesetter reaches, and in
// the embedded ones alone (whatever fonts the system has): every text of the three catalogues,
// and every string literal of the editor's views and of the widgets'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "banco.hpp"
#include "platform/font.hpp"
#include "platform/unicode.hpp"
#include "quandor_text/typesetter.hpp"
#include "vista_datos.hpp"
#include "vistas/capas.hpp"

namespace {

namespace fs = std::filesystem;

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)), out += char(0x80 | ((c >> 6) & 0x3F)),
        out += char(0x80 | (c & 0x3F));
  }
}

// The string literals of a C++ source, escapes resolved (\x bytes, \u and \U code points,
// octal and the one-letter ones), outside comments and character literals; raw strings as
// written.
std::vector<std::string> literales(const std::string& src) {
  std::vector<std::string> r;
  std::size_t i = 0;
  auto hex = [&](std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < n && i < src.size() && std::isxdigit(static_cast<unsigned char>(src[i])); ++k, ++i)
      v = v * 16 + std::uint32_t(std::isdigit(static_cast<unsigned char>(src[i])) ? src[i] - '0'
                                                                                 : std::tolower(src[i]) - 'a' + 10);
    return v;
  };
  while (i < src.size()) {
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) break;
    } else if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (src[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(src[i - 1])))) {
      // A character literal (a digit separator follows a digit).
      for (++i; i < src.size() && src[i] != '\''; ++i)
        if (src[i] == '\\') ++i;
      ++i;
    } else if (src[i] == 'R' && i + 1 < src.size() && src[i + 1] == '"') {
      const std::size_t abre = src.find('(', i + 2);
      if (abre == std::string::npos) break;
      const std::string fin = ")" + src.substr(i + 2, abre - i - 2) + "\"";
      const std::size_t cierra = src.find(fin, abre);
      if (cierra == std::string::npos) break;
      r.push_back(src.substr(abre + 1, cierra - abre - 1));
      i = cierra + fin.size();
    } else if (src[i] == '"') {
      std::string s;
      for (++i; i < src.size() && src[i] != '"'; ) {
        if (src[i] != '\\') {
          s += src[i++];
          continue;
        }
        ++i;
        const char e = i < src.size() ? src[i++] : '\0';
        switch (e) {
          case 'x': s += char(hex(2)); break;
          case 'u': utf8(s, hex(4)); break;
          case 'U': utf8(s, hex(8)); break;
          case 'n': s += '\n'; break;
          case 't': s += '\t'; break;
          case 'r': s += '\r'; break;
          case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            std::uint32_t v = std::uint32_t(e - '0');
            for (int k = 0; k < 2 && i < src.size() && src[i] >= '0' && src[i] <= '7'; ++k) v = v * 8 + std::uint32_t(src[i++] - '0');
            s += char(v);
            break;
          }
          default: s += e;
        }
      }
      ++i;
      r.push_back(std::move(s));
    } else {
      ++i;
    }
  }
  return r;
}

// The message texts of a Fluent catalogue, every id: the value and its continuation lines,
// placeables left out.
std::vector<std::string> mensajes(const std::string& ftl) {
  std::vector<std::string> r;
  std::istringstream in(ftl);
  bool dentro = false;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && std::isalpha(static_cast<unsigned char>(l[0])) && l.find('=') != std::string::npos) {
      dentro = true;
      const auto igual = l.find('=');
      r.push_back(igual == std::string::npos ? "" : l.substr(igual + 1));
    } else if (dentro && !l.empty() && (l[0] == ' ' || l[0] == '\t')) {
      r.back() += l;
    } else {
      dentro = false;
    }
  }
  for (auto& s : r) {
    std::string sin;
    int hondo = 0;
    for (char c : s) {
      if (c == '{') ++hondo;
      else if (c == '}' && hondo > 0) --hondo;
      else if (hondo == 0) sin += c;
    }
    s = std::move(sin);
  }
  return r;
}

// Characters no font needs to draw: controls, spaces, joiners, bidi marks, variation selectors.
bool sin_dibujo(char32_t c) {
  return c < 0x21 || (c >= 0x7F && c <= 0xA0) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFFD;
}

TEST(Glifos, EveryCharacterTheEditorDrawsHasAGlyph) {
  const fs::path raiz = MORVEX_SOURCE_ROOT;
  std::map<char32_t, std::string> donde;  // each character once, with one place that has it
  auto anotar = [&](const std::string& texto, const std::string& origen) {
    for (char32_t c : platform::unicode::decode(texto))
      if (!sin_dibujo(c) && !donde.contains(c)) donde[c] = origen;
  };
  for (const char* cat : {"es-PE.ftl", "en-US.ftl", "qu-PE.ftl"}) {
    const auto textos = mensajes(leer(raiz / "shared/vandu-localize/locales" / cat));
    ASSERT_GT(textos.size(), 200u) << cat;
    for (const auto& t : textos) anotar(t, cat);
  }
  std::size_t fuentes = 0;
  for (const fs::path& dir : {raiz / "morvex/morvex-app-quandor/src", raiz / "quandor/widgets"})
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const auto& p = e.path();
      if (!e.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".hpp")) continue;
      // The widgets' own tests and benchmarks draw nothing of the editor's.
      const std::string s = p.generic_string();
      if (s.find("/tests/") != std::string::npos || s.find("/bench/") != std::string::npos) continue;
      ++fuentes;
      for (const auto& l : literales(leer(p))) anotar(l, fs::relative(p, raiz).string());
    }
  ASSERT_GT(fuentes, 50u);
  ASSERT_TRUE(donde.contains(U'\u2398')) << "the walk does not see the layers panel's glyphs";
  ASSERT_TRUE(donde.contains(U'\u2442')) << "the walk does not see the history's branch mark";

  // The embedded chain alone, as a system without any font of its own has it: Inter, DejaVu Sans,
  // Symbola, and Liberation Mono for the monospace texts.
  std::vector<platform::font::Face> cadena;
  for (const auto bytes : {platform::font::inter_regular(), platform::font::dejavu_sans(), platform::font::symbola(),
                           platform::font::liberation_mono()}) {
    auto f = platform::font::Face::parse(bytes);
    ASSERT_TRUE(f);
    cadena.push_back(std::move(*f));
  }

  // The window's typesetter over the system's fonts, as the editor has it.
  quandor_text::Typesetter ts;
  for (const auto& [c, origen] : donde) {
    std::string s;
    utf8(s, c);
    const auto l = ts.layout(s, 13, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
    bool falta = l.lines().empty();
    for (const auto& line : l.lines())
      for (const auto& run : line.runs)
        for (const auto& g : run.glyphs) falta |= g.id == 0;
    char cp[16];
    std::snprintf(cp, sizeof cp, "U+%04X", unsigned(c));
    EXPECT_FALSE(falta) << cp << " \"" << s << "\" from " << origen << " has no glyph in any font";
    const bool embebido = std::any_of(cadena.begin(), cadena.end(), [&](const auto& f) { return f.glyph(c).has_value(); });
    EXPECT_TRUE(embebido) << cp << " \"" << s << "\" from " << origen << " has no glyph in the embedded fonts";
  }
}

// The duplicate button draws the icon set's figure, its label laid out unseen.
TEST(Glifos, TheDuplicateButtonDrawsTheIconFigure) {
  const auto tema = quandor_theme::Theme::default_();
  const auto b = morvex::view::capas::boton_glifo(tema, "\u2398", "", false, {});
  ASSERT_TRUE(b.text_spec);
  EXPECT_EQ(b.text_spec->text, "\u2398");
  EXPECT_EQ(b.text_spec->color.a, 0.0f);
  std::size_t pintores = 0;
  vista_datos::recorrer(b, [&](const quandor_compositor::View& v) { pintores += bool(v.painter); });
  EXPECT_GE(pintores, 2u);  // the button's gloss and the figure
  const auto otro = morvex::view::capas::boton_glifo(tema, "\u2195", "", false, {});
  EXPECT_GT(otro.text_spec->color.a, 0.0f);
  EXPECT_TRUE(otro.kids.empty());
}

}  // namespace
