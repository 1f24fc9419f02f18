#include <benchmark/benchmark.h>

#include <string>

#include "quandor_widget_text_editor_core/highlight.hpp"
#include "quandor_widget_text_editor_core/sintaxis.hpp"

using namespace quandor_widget_text_editor_core;

namespace {

std::string repeat(std::string_view block, std::size_t lines_per_block, std::size_t lines) {
  std::string out;
  for (std::size_t n = 0; n < lines; n += lines_per_block) out += block;
  return out;
}

const std::string& c_like() {
  static const std::string t = repeat(
      "#include <stdio.h>\n"
      "/* a block comment\n   over two lines */\n"
      "static int sum(const int* xs, size_t n) {\n"
      "  int total = 0; // running total\n"
      "  for (size_t i = 0; i < n; ++i) total += xs[i] * 0x1F + 2.5e3;\n"
      "  printf(\"%d items, total %d\\n\", (int)n, total);\n"
      "  return total > 100 ? NULL : total;\n"
      "}\n"
      "\n",
      10, 10000);
  return t;
}

void BM_TokenizarCLike(benchmark::State& st) {
  const std::string& t = c_like();
  for (auto _ : st) benchmark::DoNotOptimize(sintaxis::tokenizar(t, sintaxis::C));
  st.SetItemsProcessed(st.iterations() * 10000);  // lines
}
BENCHMARK(BM_TokenizarCLike)->Unit(benchmark::kMillisecond);

struct Format {
  Language l;
  std::string_view block;
  std::size_t lines;
};

const Format kFormats[] = {
    {Language::Json, "{\n  \"name\": \"morvex\", \"size\": 12.5,\n  \"tags\": [true, null, \"a\\\"b\"]\n}\n", 4},
    {Language::Ron, "Config(\n  name: \"x\", depth: Some(3),\n  kind: Layer(opacity: 0.5),\n)\n", 4},
    {Language::Toml, "[package]\nname = \"morvex\" # c\nwhen = 1979-05-27T07:32:00Z\nlist = [1, true, 'x']\n", 4},
    {Language::Ini, "; comment\n[section]\nkey = value\npath=/usr/share\n", 4},
    {Language::Yaml, "- name: morvex\n  anchors: &base 3\n  flag: yes # note\n---\n", 4},
    {Language::Markdown, "# Title\nSome **bold** and `code` with [a link](http://x).\n- item | cell\n```\ncode\n```\n", 6},
    {Language::Html, "<div class=\"a\" id='b'>text &amp; more</div>\n<!-- a\ncomment -->\n<img src=\"x\"/>\n", 4},
    {Language::Css, "a:hover, .cls #id {\n  color: #fff; width: 10px;\n  /* note */ margin: 50%;\n}\n", 4},
    {Language::Diff, "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-old\n+new\n same\n", 7},
    {Language::Wat, "(module\n  (func $add (param i32) (result i32)\n    local.get 0 i32.const -1 i32.add) ;; c\n)\n", 4},
};

void BM_Structured(benchmark::State& st) {
  const Format& f = kFormats[st.range(0)];
  const std::string t = repeat(f.block, f.lines, 10000);
  st.SetLabel(std::string(rotulo(f.l)));
  for (auto _ : st) benchmark::DoNotOptimize(Highlighter::highlight(f.l, t));
  st.SetItemsProcessed(st.iterations() * 10000);
}
BENCHMARK(BM_Structured)->DenseRange(0, std::size(kFormats) - 1)->Unit(benchmark::kMillisecond);

const std::string& rust_2000() {
  static const std::string t = repeat(
      "/// Adds the pixels of a tile.\n"
      "pub fn sum(xs: &[u8], scale: f32) -> Option<u32> {\n"
      "    let mut total: u32 = 0; // running\n"
      "    for (i, x) in xs.iter().enumerate() {\n"
      "        total += (*x as u32) * i as u32 + \"é\".len() as u32;\n"
      "    }\n"
      "    if scale > 1.5 { Some(total) } else { None }\n"
      "}\n"
      "#[derive(Debug, Clone)]\n"
      "struct Tile<'a> { name: &'a str, data: Vec<u8> }\n",
      10, 2000);
  return t;
}

void BM_RustFresh(benchmark::State& st) {
  const std::string& t = rust_2000();
  for (auto _ : st) {
    SyntaxTree tree;
    benchmark::DoNotOptimize(Highlighter::highlight_editor(Language::Rust, t, tree, {}));
  }
}
BENCHMARK(BM_RustFresh)->Unit(benchmark::kMillisecond);

void BM_RustAfterOneCharEdit(benchmark::State& st) {
  // Alternately inserts and removes one char in the middle; each step reparses incrementally.
  const std::string base = rust_2000();
  const std::size_t at = base.find("total +=", base.size() / 2);
  std::size_t row = 0, col = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (base[i] == '\n') {
      ++row;
      col = 0;
    } else {
      ++col;
    }
  }
  std::string with = base;
  with.insert(at, "x");
  SyntaxTree tree;
  Highlighter::highlight_editor(Language::Rust, base, tree, {});
  bool inserted = false;
  for (auto _ : st) {
    InputEdit e;
    e.start_byte = at;
    e.start_point = {row, col};
    if (!inserted) {
      e.old_end_byte = at, e.new_end_byte = at + 1;
      e.old_end_point = {row, col}, e.new_end_point = {row, col + 1};
    } else {
      e.old_end_byte = at + 1, e.new_end_byte = at;
      e.old_end_point = {row, col + 1}, e.new_end_point = {row, col};
    }
    inserted = !inserted;
    const InputEdit es[] = {e};
    benchmark::DoNotOptimize(Highlighter::highlight_editor(Language::Rust, inserted ? with : base, tree, es));
  }
}
BENCHMARK(BM_RustAfterOneCharEdit)->Unit(benchmark::kMillisecond);

void BM_MinifiedJsOneLine(benchmark::State& st) {
  std::string t;
  const std::string_view piece = "function a(b,c){return b+c*0x1F}var d=\"s\\\"t\",e=[1,2.5,null];";
  while (t.size() < std::size_t(st.range(0))) t += piece;
  for (auto _ : st) benchmark::DoNotOptimize(Highlighter::highlight(Language::Js, t));
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_MinifiedJsOneLine)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
