#pragma once
// Hostile inputs shared by the tests and the benchmarks.
#include <fmt/core.h>
#include <zlib.h>

#include <string>
#include <string_view>

namespace hostile {

// The gzip stream of head, `repeat` times filler, then tail (streamed: the whole text never
// exists in memory).
inline std::string gzip(std::string_view head, std::string_view filler = {}, std::size_t repeat = 0,
                        std::string_view tail = {}) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_RLE);
  std::string out;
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
  feed(head, Z_NO_FLUSH);
  for (std::size_t i = 0; i < repeat; ++i) feed(filler, Z_NO_FLUSH);
  feed(tail, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// 40 MiB of spaces inside an <svg>, compressed to a few hundred KiB.
inline std::string gzip_bomb() { return gzip("<svg><g>", std::string(1 << 20, ' '), 40, "</g></svg>"); }

// The body of an <svg>: ten levels, each using the previous one ten times (10^10 instances
// if expanded).
inline std::string use_bomb_body() {
  std::string body = R"(<defs><rect id="l0" width="1" height="1"/>)";
  for (int i = 1; i <= 10; ++i) {
    body += fmt::format(R"(<g id="l{}">)", i);
    for (int k = 0; k < 10; ++k) body += fmt::format(R"(<use xlink:href="#l{}"/>)", i - 1);
    body += "</g>";
  }
  return body + R"(</defs><use xlink:href="#l10"/>)";
}

// The body of an <svg>: n nested groups around a rectangle.
inline std::string nested_groups_body(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<g>";
  s += R"(<rect width="1" height="1"/>)";
  for (int i = 0; i < n; ++i) s += "</g>";
  return s;
}

}  // namespace hostile
