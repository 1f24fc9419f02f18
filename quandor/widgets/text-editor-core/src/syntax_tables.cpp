// The static syntax tables of the table-driven tokenizer.
#include <array>
#include <string_view>

#include "quandor_widget_text_editor_core/sintaxis.hpp"

namespace quandor_widget_text_editor_core::sintaxis {

namespace {

#include "words.inc"

using Bloque = std::pair<std::u32string_view, std::u32string_view>;
// Opener first, closer second; scan_comment and close_carry read them as first and second.
constexpr Bloque kSlashStar{U"/*", U"*/"};

constexpr std::array<std::u32string_view, 1> kSlashes = {U"//"};
constexpr std::array<std::u32string_view, 1> kHash = {U"#"};
constexpr std::array<std::u32string_view, 2> kSlashesHash = {U"//", U"#"};
// Holds the same prefixes as kSlashesHash in another order. The order has no effect on the result,
// since a match on either one marks the rest of the line.
constexpr std::array<std::u32string_view, 2> kHashSlashes = {U"#", U"//"};
constexpr std::array<std::u32string_view, 1> kHyphens = {U"--"};
constexpr std::array<std::u32string_view, 1> kPercent = {U"%"};
constexpr std::array<std::u32string_view, 1> kSemicolon = {U";"};
// For a language with block comments only: the prefix loop in scan_comment then has nothing to
// try.
constexpr std::array<std::u32string_view, 0> kNone = {};
// The double quote opens a comment here, which is why VIMSCRIPT lists only the single quote as a
// string delimiter.
constexpr std::array<std::u32string_view, 2> kVim = {U"\"", U"#"};
constexpr std::array<std::u32string_view, 3> kAsm = {U";", U"#", U"//"};
// The space in "rem " keeps words such as `remove` from being read as comments.
constexpr std::array<std::u32string_view, 2> kBatch = {U"rem ", U"::"};

constexpr std::u32string_view kDoubleSingle = U"\"'";
constexpr std::u32string_view kDouble = U"\"";
// Extra chars for the inside of a name, so `list->vector` is one word. They do not start a name: a
// leading '+' is still an operator.
constexpr std::u32string_view kLisp = U"-?!*+/><=";

}  // namespace

// Expands to three initializers in the order keywords, types, constants. WORDS(Js) needs
// kJsKeywords, kJsTypes and kJsConstants to be defined, so a new table needs its three word lists
// first.
#define WORDS(T) k##T##Keywords, k##T##Types, k##T##Constants

// Values are positional: block pair, the three word lists, line prefixes, quotes, extra body
// chars, extra start chars, sigils. The four flags are triple quotes, case-insensitive words,
// capitalized words as types, and '#' directives. Neighbouring fields of the same type can be
// swapped without a compile error.
const Sintaxis JS{kSlashStar, WORDS(Js), kSlashes, U"\"'`", U"", U"$", U"@", false, false, true, false};
const Sintaxis GO{kSlashStar, WORDS(Go), kSlashes, U"\"'`", U"", U"", U"", false, false, false, false};
// The last flag makes scan_word mark `#include` as a keyword when it is the first word on the
// line.
const Sintaxis C{kSlashStar, WORDS(C), kSlashes, kDoubleSingle, U"", U"", U"", false, false, false, true};
const Sintaxis JAVA{kSlashStar, WORDS(Java), kSlashes, kDoubleSingle, U"", U"", U"@", false, false, true, false};
// With '?' and '!' in the body, `empty?` is one name; with '@' and '$' as start chars, `@x` is an
// ordinary word and not a sigil name.
const Sintaxis RUBY{std::nullopt, WORDS(Ruby), kHash, kDoubleSingle, U"?!", U"@$", U"", false, false, true, false};
const Sintaxis PHP{kSlashStar, WORDS(Php), kSlashesHash, kDoubleSingle, U"", U"$", U"@", false, false, true, false};
const Sintaxis SWIFT{kSlashStar, WORDS(Swift), kSlashes, kDoubleSingle, U"", U"", U"@", false, false, true, false};
// Both comment forms start with `--`; this works because block openers are tried before line
// prefixes.
const Sintaxis LUA{Bloque{U"--[[", U"]]"}, WORDS(Lua), kHyphens, kDoubleSingle, U"", U"", U"", false, false, false, false};
const Sintaxis ZIG{std::nullopt, WORDS(Zig), kSlashes, kDoubleSingle, U"", U"", U"", false, false, true, false};
// The quote is also a body char: in `x'` it belongs to the name already being read, while at the
// start of a token it opens a string.
const Sintaxis HASKELL{Bloque{U"{-", U"-}"}, WORDS(Haskell), kHyphens, kDoubleSingle, U"'", U"", U"", false, false, true, false};
const Sintaxis SHELL{std::nullopt, WORDS(Shell), kHash, kDoubleSingle, U"", U"$", U"", false, false, false, false};
// Words are compared without regard to case, so `SELECT` and `select` match the same entry.
const Sintaxis SQL{kSlashStar, WORDS(Sql), kHyphens, U"'\"", U"", U"", U"", false, true, false, false};
const Sintaxis RHAI{kSlashStar, WORDS(Rhai), kSlashes, kDoubleSingle, U"", U"", U"", false, false, false, false};
const Sintaxis CSHARP{kSlashStar, WORDS(Csharp), kSlashes, kDoubleSingle, U"", U"", U"", false, false, true, false};
const Sintaxis SCALA{kSlashStar, WORDS(Scala), kSlashes, kDoubleSingle, U"", U"", U"@", true, false, true, false};
const Sintaxis DART{kSlashStar, WORDS(Dart), kSlashes, kDoubleSingle, U"", U"", U"@", true, false, true, false};
const Sintaxis NIM{Bloque{U"#[", U"]#"}, WORDS(Nim), kHash, kDoubleSingle, U"", U"", U"", true, false, true, false};
const Sintaxis ELIXIR{std::nullopt, WORDS(Elixir), kHash, kDoubleSingle, U"?!", U"", U"@", true, false, true, false};
const Sintaxis ERLANG{std::nullopt, WORDS(Erlang), kPercent, kDoubleSingle, U"", U"", U"", false, false, true, false};
// The ':' start char makes `:key` a single word. The single quote is not a string delimiter, so
// `'(a b)` does not swallow the rest of the line.
const Sintaxis CLOJURE{std::nullopt, WORDS(Clojure), kSemicolon, kDouble, kLisp, U":", U"", false, false, false, false};
// The point in the body keeps `data.frame` as one name.
const Sintaxis ERRE{std::nullopt, WORDS(RLang), kHash, kDoubleSingle, U".", U"", U"", false, false, false, false};
const Sintaxis PERL{std::nullopt, WORDS(Perl), kHash, kDoubleSingle, U"", U"$@%", U"", false, false, false, false};
const Sintaxis JULIA{Bloque{U"#=", U"=#"}, WORDS(Julia), kHash, kDoubleSingle, U"!", U"", U"", true, false, true, false};
const Sintaxis OCAML{Bloque{U"(*", U"*)"}, WORDS(Ocaml), kNone, kDouble, U"'", U"", U"", false, false, true, false};
const Sintaxis ELISP{std::nullopt, WORDS(Elisp), kSemicolon, kDouble, kLisp, U"", U"", false, false, false, false};
const Sintaxis VIMSCRIPT{std::nullopt, WORDS(Vimscript), kVim, U"'", U":#", U"&$", U"", false, false, false, false};
// Registers such as `%eax` and directives such as `.text` are read as words. `.5` is still a
// number because numbers are tried before words.
const Sintaxis ASM{kSlashStar, WORDS(Asm), kAsm, kDoubleSingle, U"", U"%.", U"", false, false, false, false};
// The '-' in the body keeps `Get-Item` whole, and case is ignored in the word lists.
const Sintaxis POWERSHELL{Bloque{U"<#", U"#>"}, WORDS(Powershell), kHash, kDoubleSingle, U"-", U"$", U"", false, true, false, false};
const Sintaxis BATCH{std::nullopt, WORDS(Batch), kBatch, kDouble, U"", U"%", U"", false, true, false, false};
// Start chars are valid in the body as well, so `$@` is one word.
const Sintaxis MAKE{std::nullopt, WORDS(Make), kHash, kDoubleSingle, U"-", U"$.@", U"", false, false, false, false};
const Sintaxis CMAKE{std::nullopt, WORDS(Cmake), kHash, kDouble, U"", U"$", U"", false, true, false, false};
const Sintaxis DOCKERFILE{std::nullopt, WORDS(Dockerfile), kHash, kDoubleSingle, U"", U"$", U"", false, true, false, false};
const Sintaxis NIX{kSlashStar, WORDS(Nix), kHash, kDoubleSingle, U"-'", U"", U"", false, false, false, false};
const Sintaxis HCL{kSlashStar, WORDS(Hcl), kHashSlashes, kDoubleSingle, U"-", U"", U"", false, false, false, false};
const Sintaxis PROTO{kSlashStar, WORDS(Proto), kSlashes, kDoubleSingle, U"", U"", U"", false, false, true, false};
const Sintaxis GRAPHQL{std::nullopt, WORDS(Graphql), kHash, kDouble, U"", U"", U"@", true, false, true, false};
// With no quote chars scan_string never applies, and an apostrophe in prose is not taken as an
// opening quote. The backslash start char makes `\section` one word.
const Sintaxis TEX{std::nullopt, WORDS(Tex), kPercent, U"", U"", U"\\", U"", false, false, false, false};
const Sintaxis GROOVY{kSlashStar, WORDS(Groovy), kSlashes, kDoubleSingle, U"", U"", U"@", true, false, true, false};
const Sintaxis CRYSTAL{std::nullopt, WORDS(Crystal), kHash, kDoubleSingle, U"?!", U"@", U"", false, false, true, false};
// With '!' in the body, `println!(` is a name followed by a parenthesis and so becomes Function.
const Sintaxis RUST{kSlashStar, WORDS(Rust), kSlashes, kDoubleSingle, U"!", U"", U"", false, false, true, false};
// Triple quotes may span lines, and the '@' sigil marks a decorator such as `@wraps` as Function.
const Sintaxis PYTHON{std::nullopt, WORDS(Python), kHash, kDoubleSingle, U"", U"", U"@", true, false, false, false};
// Accepts comments as well as plain JSON. The table alone marks keys as String; json() then turns
// them into Function.
const Sintaxis JSON{kSlashStar, WORDS(Json), kSlashes, kDouble, U"", U"", U"", false, false, false, false};
const Sintaxis RON{kSlashStar, WORDS(Ron), kSlashes, kDoubleSingle, U"", U"", U"", false, false, true, false};

#undef WORDS

// Pairs each table with its name. The array is a function-local static, so the returned span stays
// valid after the call.
std::span<const NamedTable> all_tables() {
  // The size must match the entries: a larger number would compile and leave trailing entries with
  // null tables, a smaller one is a compile error. A new table needs a line here and a higher
  // count.
  static const std::array<NamedTable, 43> kAll = {{
      {"JS", &JS}, {"GO", &GO}, {"C", &C}, {"JAVA", &JAVA}, {"RUBY", &RUBY}, {"PHP", &PHP},
      {"SWIFT", &SWIFT}, {"LUA", &LUA}, {"ZIG", &ZIG}, {"HASKELL", &HASKELL}, {"SHELL", &SHELL},
      {"SQL", &SQL}, {"RHAI", &RHAI}, {"CSHARP", &CSHARP}, {"SCALA", &SCALA}, {"DART", &DART},
      {"NIM", &NIM}, {"ELIXIR", &ELIXIR}, {"ERLANG", &ERLANG}, {"CLOJURE", &CLOJURE},
      {"ERRE", &ERRE}, {"PERL", &PERL}, {"JULIA", &JULIA}, {"OCAML", &OCAML}, {"ELISP", &ELISP},
      {"VIMSCRIPT", &VIMSCRIPT}, {"ASM", &ASM}, {"POWERSHELL", &POWERSHELL}, {"BATCH", &BATCH},
      {"MAKE", &MAKE}, {"CMAKE", &CMAKE}, {"DOCKERFILE", &DOCKERFILE}, {"NIX", &NIX},
      {"HCL", &HCL}, {"PROTO", &PROTO}, {"GRAPHQL", &GRAPHQL}, {"TEX", &TEX}, {"GROOVY", &GROOVY},
      {"CRYSTAL", &CRYSTAL}, {"RUST", &RUST}, {"PYTHON", &PYTHON}, {"JSON", &JSON}, {"RON", &RON},
  }};
  return kAll;
}

// Gives a pointer to a shared constant table that the caller must not free, or null when the
// language has no case here, so the result must be checked before use.
const Sintaxis* tabla_de(Language l) {
  using L = Language;
  switch (l) {
    // Languages that share a table share its words too, so a change to JS also affects Ts. The
    // same holds for C with Cpp and Java with Kotlin.
    case L::Js: case L::Ts: return &JS;
    case L::Go: return &GO;
    case L::C: case L::Cpp: return &C;
    case L::Java: case L::Kotlin: return &JAVA;
    case L::Ruby: return &RUBY;
    case L::Php: return &PHP;
    case L::Swift: return &SWIFT;
    case L::Lua: return &LUA;
    case L::Zig: return &ZIG;
    case L::Haskell: return &HASKELL;
    case L::Shell: return &SHELL;
    case L::Sql: return &SQL;
    case L::Rhai: return &RHAI;
    case L::CSharp: return &CSHARP;
    case L::Scala: return &SCALA;
    case L::Dart: return &DART;
    case L::Nim: return &NIM;
    case L::Elixir: return &ELIXIR;
    case L::Erlang: return &ERLANG;
    case L::Clojure: return &CLOJURE;
    case L::R: return &ERRE;
    case L::Perl: return &PERL;
    case L::Julia: return &JULIA;
    case L::OCaml: return &OCAML;
    case L::Elisp: return &ELISP;
    case L::VimScript: return &VIMSCRIPT;
    case L::Asm: return &ASM;
    case L::PowerShell: return &POWERSHELL;
    case L::Batch: return &BATCH;
    case L::Make: return &MAKE;
    case L::CMake: return &CMAKE;
    case L::Dockerfile: return &DOCKERFILE;
    case L::Nix: return &NIX;
    case L::Terraform: return &HCL;
    case L::Protobuf: return &PROTO;
    case L::GraphQL: return &GRAPHQL;
    case L::TeX: return &TEX;
    case L::Groovy: return &GROOVY;
    case L::Crystal: return &CRYSTAL;
    // Because of this default, a Language added without a case gets null and the compiler does not
    // warn about it. RUST, PYTHON, JSON and RON have tables above but are not returned from this
    // switch.
    default: return nullptr;
  }
}

}  // namespace quandor_widget_text_editor_core::sintaxis
