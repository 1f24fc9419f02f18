// The static syntax tables of the table-driven tokenizer.
#include <array>
#include <string_view>

#include "quandor_widget_text_editor_core/sintaxis.hpp"

namespace quandor_widget_text_editor_core::sintaxis {

namespace {

#include "words.inc"

using Bloque = std::pair<std::u32string_view, std::u32string_view>;
constexpr Bloque kBarraAsterisco{U"/*", U"*/"};

constexpr std::array<std::u32string_view, 1> kBarras = {U"//"};
constexpr std::array<std::u32string_view, 1> kAlmohadilla = {U"#"};
constexpr std::array<std::u32string_view, 2> kBarrasAlmohadilla = {U"//", U"#"};
constexpr std::array<std::u32string_view, 2> kAlmohadillaBarras = {U"#", U"//"};
constexpr std::array<std::u32string_view, 1> kGuiones = {U"--"};
constexpr std::array<std::u32string_view, 1> kPorciento = {U"%"};
constexpr std::array<std::u32string_view, 1> kPuntoComa = {U";"};
constexpr std::array<std::u32string_view, 0> kNinguno = {};
constexpr std::array<std::u32string_view, 2> kVim = {U"\"", U"#"};
constexpr std::array<std::u32string_view, 3> kAsm = {U";", U"#", U"//"};
constexpr std::array<std::u32string_view, 2> kBatch = {U"rem ", U"::"};

constexpr std::u32string_view kDobleSimple = U"\"'";
constexpr std::u32string_view kDoble = U"\"";
constexpr std::u32string_view kLisp = U"-?!*+/><=";

}  // namespace

#define PALABRAS(T) k##T##Clave, k##T##Tipos, k##T##Constantes

const Sintaxis JS{kBarraAsterisco, PALABRAS(Js), kBarras, U"\"'`", U"", U"$", U"@", false, false, true, false};
const Sintaxis GO{kBarraAsterisco, PALABRAS(Go), kBarras, U"\"'`", U"", U"", U"", false, false, false, false};
const Sintaxis C{kBarraAsterisco, PALABRAS(C), kBarras, kDobleSimple, U"", U"", U"", false, false, false, true};
const Sintaxis JAVA{kBarraAsterisco, PALABRAS(Java), kBarras, kDobleSimple, U"", U"", U"@", false, false, true, false};
const Sintaxis RUBY{std::nullopt, PALABRAS(Ruby), kAlmohadilla, kDobleSimple, U"?!", U"@$", U"", false, false, true, false};
const Sintaxis PHP{kBarraAsterisco, PALABRAS(Php), kBarrasAlmohadilla, kDobleSimple, U"", U"$", U"@", false, false, true, false};
const Sintaxis SWIFT{kBarraAsterisco, PALABRAS(Swift), kBarras, kDobleSimple, U"", U"", U"@", false, false, true, false};
const Sintaxis LUA{Bloque{U"--[[", U"]]"}, PALABRAS(Lua), kGuiones, kDobleSimple, U"", U"", U"", false, false, false, false};
const Sintaxis ZIG{std::nullopt, PALABRAS(Zig), kBarras, kDobleSimple, U"", U"", U"", false, false, true, false};
const Sintaxis HASKELL{Bloque{U"{-", U"-}"}, PALABRAS(Haskell), kGuiones, kDobleSimple, U"'", U"", U"", false, false, true, false};
const Sintaxis SHELL{std::nullopt, PALABRAS(Shell), kAlmohadilla, kDobleSimple, U"", U"$", U"", false, false, false, false};
const Sintaxis SQL{kBarraAsterisco, PALABRAS(Sql), kGuiones, U"'\"", U"", U"", U"", false, true, false, false};
const Sintaxis RHAI{kBarraAsterisco, PALABRAS(Rhai), kBarras, kDobleSimple, U"", U"", U"", false, false, false, false};
const Sintaxis CSHARP{kBarraAsterisco, PALABRAS(Csharp), kBarras, kDobleSimple, U"", U"", U"", false, false, true, false};
const Sintaxis SCALA{kBarraAsterisco, PALABRAS(Scala), kBarras, kDobleSimple, U"", U"", U"@", true, false, true, false};
const Sintaxis DART{kBarraAsterisco, PALABRAS(Dart), kBarras, kDobleSimple, U"", U"", U"@", true, false, true, false};
const Sintaxis NIM{Bloque{U"#[", U"]#"}, PALABRAS(Nim), kAlmohadilla, kDobleSimple, U"", U"", U"", true, false, true, false};
const Sintaxis ELIXIR{std::nullopt, PALABRAS(Elixir), kAlmohadilla, kDobleSimple, U"?!", U"", U"@", true, false, true, false};
const Sintaxis ERLANG{std::nullopt, PALABRAS(Erlang), kPorciento, kDobleSimple, U"", U"", U"", false, false, true, false};
const Sintaxis CLOJURE{std::nullopt, PALABRAS(Clojure), kPuntoComa, kDoble, kLisp, U":", U"", false, false, false, false};
const Sintaxis ERRE{std::nullopt, PALABRAS(Erre), kAlmohadilla, kDobleSimple, U".", U"", U"", false, false, false, false};
const Sintaxis PERL{std::nullopt, PALABRAS(Perl), kAlmohadilla, kDobleSimple, U"", U"$@%", U"", false, false, false, false};
const Sintaxis JULIA{Bloque{U"#=", U"=#"}, PALABRAS(Julia), kAlmohadilla, kDobleSimple, U"!", U"", U"", true, false, true, false};
const Sintaxis OCAML{Bloque{U"(*", U"*)"}, PALABRAS(Ocaml), kNinguno, kDoble, U"'", U"", U"", false, false, true, false};
const Sintaxis ELISP{std::nullopt, PALABRAS(Elisp), kPuntoComa, kDoble, kLisp, U"", U"", false, false, false, false};
const Sintaxis VIMSCRIPT{std::nullopt, PALABRAS(Vimscript), kVim, U"'", U":#", U"&$", U"", false, false, false, false};
const Sintaxis ASM{kBarraAsterisco, PALABRAS(Asm), kAsm, kDobleSimple, U"", U"%.", U"", false, false, false, false};
const Sintaxis POWERSHELL{Bloque{U"<#", U"#>"}, PALABRAS(Powershell), kAlmohadilla, kDobleSimple, U"-", U"$", U"", false, true, false, false};
const Sintaxis BATCH{std::nullopt, PALABRAS(Batch), kBatch, kDoble, U"", U"%", U"", false, true, false, false};
const Sintaxis MAKE{std::nullopt, PALABRAS(Make), kAlmohadilla, kDobleSimple, U"-", U"$.@", U"", false, false, false, false};
const Sintaxis CMAKE{std::nullopt, PALABRAS(Cmake), kAlmohadilla, kDoble, U"", U"$", U"", false, true, false, false};
const Sintaxis DOCKERFILE{std::nullopt, PALABRAS(Dockerfile), kAlmohadilla, kDobleSimple, U"", U"$", U"", false, true, false, false};
const Sintaxis NIX{kBarraAsterisco, PALABRAS(Nix), kAlmohadilla, kDobleSimple, U"-'", U"", U"", false, false, false, false};
const Sintaxis HCL{kBarraAsterisco, PALABRAS(Hcl), kAlmohadillaBarras, kDobleSimple, U"-", U"", U"", false, false, false, false};
const Sintaxis PROTO{kBarraAsterisco, PALABRAS(Proto), kBarras, kDobleSimple, U"", U"", U"", false, false, true, false};
const Sintaxis GRAPHQL{std::nullopt, PALABRAS(Graphql), kAlmohadilla, kDoble, U"", U"", U"@", true, false, true, false};
const Sintaxis TEX{std::nullopt, PALABRAS(Tex), kPorciento, U"", U"", U"\\", U"", false, false, false, false};
const Sintaxis GROOVY{kBarraAsterisco, PALABRAS(Groovy), kBarras, kDobleSimple, U"", U"", U"@", true, false, true, false};
const Sintaxis CRYSTAL{std::nullopt, PALABRAS(Crystal), kAlmohadilla, kDobleSimple, U"?!", U"@", U"", false, false, true, false};
const Sintaxis RUST{kBarraAsterisco, PALABRAS(Rust), kBarras, kDobleSimple, U"!", U"", U"", false, false, true, false};
const Sintaxis PYTHON{std::nullopt, PALABRAS(Python), kAlmohadilla, kDobleSimple, U"", U"", U"@", true, false, false, false};
const Sintaxis JSON{kBarraAsterisco, PALABRAS(Json), kBarras, kDoble, U"", U"", U"", false, false, false, false};
const Sintaxis RON{kBarraAsterisco, PALABRAS(Ron), kBarras, kDobleSimple, U"", U"", U"", false, false, true, false};

#undef PALABRAS

std::span<const TablaConNombre> todas_las_tablas() {
  static const std::array<TablaConNombre, 43> kTodas = {{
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
  return kTodas;
}

const Sintaxis* tabla_de(Language l) {
  using L = Language;
  switch (l) {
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
    default: return nullptr;
  }
}

}  // namespace quandor_widget_text_editor_core::sintaxis
