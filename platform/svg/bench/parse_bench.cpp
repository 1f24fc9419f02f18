// What parsing costs for typical drawings and how fast hostile files are refused.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <span>
#include <string>

#include "../tests/hostile_docs.hpp"
#include "platform/svg.hpp"

namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string wrap(const std::string& body) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="1000" height="1000">)" +
         body + "</svg>";
}

// An Inkscape-like layer of n styled shapes, half of them through classes of a style sheet.
std::string shapes(int n) {
  std::string css = "<style>";
  for (int i = 0; i < 50; ++i) css += fmt::format(".c{0} {{ fill: #{0:02x}8040; stroke: black }} g > .c{0}:first-child {{ opacity: .5 }}\n", i);
  std::string body = css + R"~(</style><g id="layer1" transform="translate(10,10)">)~";
  for (int i = 0; i < n; ++i) {
    if (i % 2)
      body += fmt::format(R"(<rect class="c{}" x="{}" y="{}" width="10" height="10" rx="2"/>)", i % 50, i % 900, i / 900);
    else
      body += fmt::format(R"~(<path style="fill:#ff0000;fill-opacity:0.8;stroke:#000;stroke-width:1.5px" d="m {} {} c 10,0 10,10 0,10 z"/>)~",
                          i % 900, i / 900);
  }
  return wrap(body + "</g>");
}

std::string long_path(int segments) {
  std::string d = "M0 0";
  for (int i = 0; i < segments; ++i) d += fmt::format(" L{} {}", i % 1000, (i * 7) % 1000);
  return wrap(R"(<path fill="none" stroke="black" d=")" + d + R"("/>)");
}

std::string uses(int n) {
  std::string body = R"(<defs><symbol id="s" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4"/><rect width="3" height="3"/></symbol></defs>)";
  for (int i = 0; i < n; ++i) body += fmt::format(R"(<use xlink:href="#s" x="{}" y="{}" width="10" height="10"/>)", i % 100 * 10, i / 100 * 10);
  return wrap(body);
}

std::string filtered(int n) {
  std::string body = R"(<defs><filter id="f"><feGaussianBlur stdDeviation="2" result="b"/><feOffset dx="2" dy="2"/>)"
                     R"(<feFlood flood-color="red" flood-opacity=".5"/><feComposite in2="b" operator="in"/>)"
                     R"(<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter></defs>)";
  for (int i = 0; i < n; ++i) body += fmt::format(R"~(<rect x="{}" y="0" width="5" height="5" filter="url(#f)"/>)~", i);
  return wrap(body);
}

void run(benchmark::State& state, const std::string& text, bool accepted) {
  for (auto _ : state) {
    auto t = platform::svg::parse(bytes(text));
    if (t.has_value() != accepted) state.SkipWithError("unexpected outcome");
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Shapes(benchmark::State& s) { run(s, shapes(static_cast<int>(s.range(0))), true); }
void BM_LongPath(benchmark::State& s) { run(s, long_path(static_cast<int>(s.range(0))), true); }
void BM_Uses(benchmark::State& s) { run(s, uses(static_cast<int>(s.range(0))), true); }
void BM_Filtered(benchmark::State& s) { run(s, filtered(static_cast<int>(s.range(0))), true); }
void BM_RefuseGzipBomb(benchmark::State& s) { run(s, hostile::gzip_bomb(), false); }
void BM_RefuseUseBomb(benchmark::State& s) { run(s, wrap(hostile::use_bomb_body()), false); }
void BM_RefuseNesting(benchmark::State& s) { run(s, wrap(hostile::nested_groups_body(100000)), false); }

BENCHMARK(BM_Shapes)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongPath)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uses)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseGzipBomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseUseBomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseNesting)->Unit(benchmark::kMillisecond);

}  // namespace
