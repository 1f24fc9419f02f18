#include "quandor_widget_text_editor_core/highlight.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "quandor_widget_text_editor_core/sintaxis.hpp"

namespace quandor_widget_text_editor_core {

namespace {

constexpr std::array<std::string_view, kLanguageCount> kLabels = {
    "Text", "Rust", "Python", "WAT", "JS", "TS", "Go", "C", "C++", "Java", "Kotlin", "Ruby",
    "PHP", "Swift", "Lua", "Zig", "Haskell", "Shell", "SQL", "Rhai", "JSON", "RON", "TOML",
    "INI", "YAML", "Markdown", "HTML", "XML", "CSS", "Diff", "C#", "Scala", "Dart", "Nim",
    "Elixir", "Erlang", "Clojure", "R", "Perl", "Julia", "OCaml", "Elisp", "VimScript", "Asm",
    "PowerShell", "Batch", "Make", "CMake", "Dockerfile", "Nix", "Terraform", "Protobuf",
    "GraphQL", "TeX", "Groovy", "Crystal"};

std::size_t chars_of(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

struct Label {
  std::string_view tag;
  Language language;
};

constexpr Label kTagNames[] = {
    {"rs", Language::Rust}, {"rust", Language::Rust},
    {"py", Language::Python}, {"pyi", Language::Python}, {"pyw", Language::Python},
    {"python", Language::Python}, {"bzl", Language::Python}, {"bazel", Language::Python},
    {"star", Language::Python}, {"gyp", Language::Python},
    {"wat", Language::Wat}, {"wasm", Language::Wat},
    {"js", Language::Js}, {"cjs", Language::Js}, {"mjs", Language::Js}, {"jsx", Language::Js},
    {"javascript", Language::Js},
    {"ts", Language::Ts}, {"cts", Language::Ts}, {"mts", Language::Ts}, {"tsx", Language::Ts},
    {"typescript", Language::Ts},
    {"go", Language::Go},
    {"c", Language::C}, {"h", Language::C}, {"m", Language::C}, {"mm", Language::C},
    {"cc", Language::Cpp}, {"cu", Language::Cpp}, {"hh", Language::Cpp}, {"c++", Language::Cpp},
    {"cpp", Language::Cpp}, {"cxx", Language::Cpp}, {"hpp", Language::Cpp}, {"hxx", Language::Cpp},
    {"comp", Language::Cpp}, {"frag", Language::Cpp}, {"glsl", Language::Cpp}, {"hlsl", Language::Cpp},
    {"vert", Language::Cpp}, {"wgsl", Language::Cpp}, {"metal", Language::Cpp},
    {"java", Language::Java},
    {"kt", Language::Kotlin}, {"kts", Language::Kotlin}, {"kotlin", Language::Kotlin},
    {"rb", Language::Ruby}, {"ruby", Language::Ruby},
    {"php", Language::Php}, {"swift", Language::Swift}, {"lua", Language::Lua}, {"zig", Language::Zig},
    {"hs", Language::Haskell}, {"haskell", Language::Haskell},
    {"sh", Language::Shell}, {"bash", Language::Shell}, {"zsh", Language::Shell}, {"ksh", Language::Shell},
    {"fish", Language::Shell}, {"nu", Language::Shell}, {"shell", Language::Shell},
    {"sql", Language::Sql}, {"rhai", Language::Rhai},
    {"json", Language::Json}, {"jsonc", Language::Json},
    {"ron", Language::Ron},
    {"toml", Language::Toml}, {"lock", Language::Toml},
    {"ini", Language::Ini}, {"cfg", Language::Ini}, {"conf", Language::Ini}, {"env", Language::Ini},
    {"npmrc", Language::Ini}, {"desktop", Language::Ini}, {"service", Language::Ini},
    {"properties", Language::Ini}, {"gitignore", Language::Ini}, {"dockerignore", Language::Ini},
    {"editorconfig", Language::Ini},
    {"yml", Language::Yaml}, {"yaml", Language::Yaml},
    {"md", Language::Markdown}, {"mdx", Language::Markdown}, {"markdown", Language::Markdown},
    {"org", Language::Markdown}, {"adoc", Language::Markdown}, {"asciidoc", Language::Markdown},
    {"html", Language::Html}, {"htm", Language::Html}, {"vue", Language::Html}, {"svelte", Language::Html},
    {"astro", Language::Html}, {"erb", Language::Html}, {"ejs", Language::Html}, {"hbs", Language::Html},
    {"mustache", Language::Html}, {"twig", Language::Html}, {"liquid", Language::Html},
    {"jinja", Language::Html}, {"jinja2", Language::Html}, {"j2", Language::Html}, {"tmpl", Language::Html},
    {"xml", Language::Xml}, {"xhtml", Language::Xml}, {"svg", Language::Xml}, {"xaml", Language::Xml},
    {"ui", Language::Xml}, {"plist", Language::Xml}, {"csproj", Language::Xml},
    {"storyboard", Language::Xml}, {"gradle.kts", Language::Xml},
    {"css", Language::Css}, {"scss", Language::Css}, {"sass", Language::Css}, {"less", Language::Css},
    {"styl", Language::Css},
    {"diff", Language::Diff}, {"patch", Language::Diff},
    {"cs", Language::CSharp}, {"csx", Language::CSharp},
    {"scala", Language::Scala}, {"sc", Language::Scala},
    {"dart", Language::Dart},
    {"nim", Language::Nim}, {"nims", Language::Nim}, {"nimble", Language::Nim},
    {"ex", Language::Elixir}, {"exs", Language::Elixir}, {"eex", Language::Elixir}, {"heex", Language::Elixir},
    {"erl", Language::Erlang}, {"hrl", Language::Erlang},
    {"clj", Language::Clojure}, {"cljs", Language::Clojure}, {"cljc", Language::Clojure},
    {"edn", Language::Clojure},
    {"r", Language::R},
    {"pl", Language::Perl}, {"pm", Language::Perl}, {"perl", Language::Perl},
    {"jl", Language::Julia},
    {"ml", Language::OCaml}, {"mli", Language::OCaml},
    {"el", Language::Elisp}, {"elisp", Language::Elisp},
    {"vim", Language::VimScript}, {"vimrc", Language::VimScript},
    {"s", Language::Asm}, {"asm", Language::Asm}, {"nasm", Language::Asm},
    {"ps1", Language::PowerShell}, {"psm1", Language::PowerShell}, {"psd1", Language::PowerShell},
    {"bat", Language::Batch}, {"cmd", Language::Batch},
    {"mk", Language::Make}, {"mak", Language::Make}, {"make", Language::Make}, {"just", Language::Make},
    {"cmake", Language::CMake},
    {"dockerfile", Language::Dockerfile}, {"containerfile", Language::Dockerfile},
    {"nix", Language::Nix},
    {"tf", Language::Terraform}, {"tfvars", Language::Terraform}, {"hcl", Language::Terraform},
    {"proto", Language::Protobuf},
    {"graphql", Language::GraphQL}, {"gql", Language::GraphQL},
    {"tex", Language::TeX}, {"sty", Language::TeX}, {"cls", Language::TeX}, {"bib", Language::TeX},
    {"groovy", Language::Groovy}, {"gradle", Language::Groovy},
    {"cr", Language::Crystal},
};

Language by_lowered_tag(std::string_view lowered) {
  for (const Label& e : kTagNames)
    if (e.tag == lowered) return e.language;
  return Language::Text;
}

}  // namespace

Language from_cell_language(std::string_view tag) { return by_lowered_tag(ascii_lower(tag)); }

Language from_file_name(std::string_view name) {
  const std::string n = ascii_lower(name);
  const std::string_view stem = std::string_view(n).substr(0, n.find('.'));
  auto es = [](std::string_view s, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), s) != set.end();
  };
  if (es(n, {"gnumakefile", "makefile", "justfile", "rakefile"})) return Language::Make;
  if (es(stem, {"gnumakefile", "makefile"})) return Language::Make;
  if (es(n, {"containerfile", "dockerfile"}) || es(stem, {"containerfile", "dockerfile"}))
    return Language::Dockerfile;
  if (es(n, {".env", ".npmrc", ".gitignore", ".gitconfig", ".gitmodules", ".dockerignore", ".editorconfig"}))
    return Language::Ini;
  if (es(n, {".zshrc", ".bashrc", ".zshenv", ".profile", ".bash_profile", "pkgbuild", "apkbuild"}))
    return Language::Shell;
  if (n == "cmakelists.txt") return Language::CMake;
  const std::size_t dot = n.rfind('.');
  const std::string_view ext =
      dot == std::string::npos || dot == 0 ? std::string_view(n) : std::string_view(n).substr(dot + 1);
  return by_lowered_tag(ext);
}

std::string_view rotulo(Language l) {
  const auto i = static_cast<std::size_t>(l);
  return i < kLabels.size() ? kLabels[i] : kLabels[0];
}

std::vector<std::string_view> iterate_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (true) {
    const std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) {
      out.push_back(text.substr(i));
      break;
    }
    std::size_t end = j;
    if (end > i && text[end - 1] == '\r') --end;
    out.push_back(text.substr(i, end - i));
    i = j + 1;
  }
  return out;
}

LineSpans plain_lines(std::string_view text) {
  LineSpans out;
  for (std::string_view l : iterate_lines(text)) out.push_back({Span{0, chars_of(l), TokenKind::Plain}});
  return out;
}

std::vector<Span> fill_gaps(const std::vector<Span>& spans, std::size_t line_len) {
  // Counted first, so the result is allocated once at its size (results stay in caches).
  std::size_t count = 0, cur = 0;
  for (const Span& s : spans) {
    count += s.start > cur;
    if (s.end > cur) {
      ++count;
      cur = s.end;
    }
  }
  count += cur < line_len || count == 0;
  std::vector<Span> out;
  out.reserve(count);
  cur = 0;
  for (const Span& s : spans) {
    // The gap does not move the cursor, so a zero-width span after it is kept.
    if (s.start > cur) out.push_back({cur, s.start, TokenKind::Plain});
    if (s.end > cur) {
      out.push_back({std::max(s.start, cur), s.end, s.kind});
      cur = s.end;
    }
  }
  if (cur < line_len || out.empty()) out.push_back({cur, std::max(cur, line_len), TokenKind::Plain});
  return out;
}

std::shared_ptr<void>& SyntaxTree::for_edit() {
  if (impl_ && impl_.use_count() > 1 && clone_) impl_ = clone_(impl_.get());
  return impl_;
}

void SyntaxTree::set(std::shared_ptr<void> tree, std::shared_ptr<void> (*clone)(const void*)) {
  impl_ = std::move(tree);
  clone_ = clone;
}

LineSpans Highlighter::highlight(Language l, std::string_view text) {
  using L = Language;
  switch (l) {
    case L::Text: return plain_lines(text);
    case L::Rust: return highlight_treesitter(l, text, rust_kind);
    case L::Python: return highlight_treesitter(l, text, python_kind);
    case L::Wat: return sintaxis::wat(text);
    case L::Json: return sintaxis::json(text);
    case L::Ron: return sintaxis::ron(text);
    case L::Toml: return sintaxis::toml(text, false);
    case L::Ini: return sintaxis::toml(text, true);
    case L::Yaml: return sintaxis::yaml(text);
    case L::Markdown: return sintaxis::markdown(text);
    case L::Html: case L::Xml: return sintaxis::marcado(text);
    case L::Css: return sintaxis::css(text);
    case L::Diff: return sintaxis::diff(text);
    default: break;
  }
  const sintaxis::Sintaxis* t = sintaxis::tabla_de(l);
  return t ? sintaxis::tokenizar(text, *t) : plain_lines(text);
}

}  // namespace quandor_widget_text_editor_core
