// What parsing costs for typical drawings and how fast hostile files are refused.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <zlib.h>

#include <span>
#include <string>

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

std::string gzip_bomb() {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_RLE);
  std::string out, filler(1 << 20, ' ');
  char buf[1 << 16];
  auto feed = [&](std::string_view part, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    z.avail_in = static_cast<uInt>(part.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed("<svg><g>", Z_NO_FLUSH);
  for (int i = 0; i < 40; ++i) feed(filler, Z_NO_FLUSH);
  feed("</g></svg>", Z_FINISH);
  deflateEnd(&z);
  return out;
}

std::string use_bomb() {
  std::string body = R"(<defs><rect id="l0" width="1" height="1"/>)";
  for (int i = 1; i <= 10; ++i) {
    body += fmt::format(R"(<g id="l{}">)", i);
    for (int k = 0; k < 10; ++k) body += fmt::format(R"(<use xlink:href="#l{}"/>)", i - 1);
    body += "</g>";
  }
  return wrap(body + R"(</defs><use xlink:href="#l10"/>)");
}

std::string nesting(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<g>";
  for (int i = 0; i < n; ++i) s += "</g>";
  return wrap(s);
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
void BM_RefuseGzipBomb(benchmark::State& s) { run(s, gzip_bomb(), false); }
void BM_RefuseUseBomb(benchmark::State& s) { run(s, use_bomb(), false); }
void BM_RefuseNesting(benchmark::State& s) { run(s, nesting(100000), false); }

BENCHMARK(BM_Shapes)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongPath)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uses)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseGzipBomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseUseBomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseNesting)->Unit(benchmark::kMillisecond);

}  // namespace
