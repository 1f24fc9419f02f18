#pragma once
// Token-level highlighting: the table-driven tokenizer with one static table per language,
// and the tokenizers of data and markup formats. Columns are chars.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "quandor_widget_text_editor_core/highlight.hpp"

namespace quandor_widget_text_editor_core::sintaxis {

struct Sintaxis {
  std::optional<std::pair<std::u32string_view, std::u32string_view>> bloque;
  std::span<const std::string_view> palabras_clave;
  std::span<const std::string_view> tipos;
  std::span<const std::string_view> constantes;
  std::span<const std::u32string_view> comentario_linea;
  std::u32string_view comillas;
  std::u32string_view cuerpo_extra;
  std::u32string_view inicio_extra;
  std::u32string_view sigilos;
  bool triple_comilla = false;
  bool ignora_mayusculas = false;
  bool mayuscula_es_tipo = false;
  bool directivas = false;
};

extern const Sintaxis JS, GO, C, JAVA, RUBY, PHP, SWIFT, LUA, ZIG, HASKELL, SHELL, SQL, RHAI,
    CSHARP, SCALA, DART, NIM, ELIXIR, ERLANG, CLOJURE, ERRE, PERL, JULIA, OCAML, ELISP, VIMSCRIPT,
    ASM, POWERSHELL, BATCH, MAKE, CMAKE, DOCKERFILE, NIX, HCL, PROTO, GRAPHQL, TEX, GROOVY,
    CRYSTAL, RUST, PYTHON, JSON, RON;

// All 43 tables with their names, for checks over every table.
struct NamedTable {
  std::string_view nombre;
  const Sintaxis* tabla;
};
std::span<const NamedTable> all_tables();

// The table of a language highlighted by `tokenizar`, or null.
const Sintaxis* tabla_de(Language l);

LineSpans tokenizar(std::string_view text, const Sintaxis& s);
std::optional<std::size_t> buscar(std::u32string_view line, std::size_t start, std::u32string_view needle);
bool clasificar(std::u32string_view word, std::span<const std::string_view> list, bool ignora_mayusculas);
bool inicio_ident(char32_t c, std::u32string_view inicio_extra);
bool cuerpo_ident(char32_t c, const Sintaxis& s);

LineSpans json(std::string_view text);
LineSpans ron(std::string_view text);
LineSpans toml(std::string_view text, bool ini);
LineSpans yaml(std::string_view text);
LineSpans markdown(std::string_view text);
LineSpans marcado(std::string_view text);
LineSpans css(std::string_view text);
LineSpans diff(std::string_view text);
LineSpans wat(std::string_view text);
// The spans of a TOML or INI value from `start` to the end of the line (not gap-filled).
std::vector<Span> valor_toml(std::u32string_view line, std::size_t start);

}  // namespace quandor_widget_text_editor_core::sintaxis
