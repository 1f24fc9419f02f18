// links: zett_config platform_json
// dict: ajustes
// Settings files and the recording clock's file are outside input: any bytes must give a
// record or an error, never a crash, and whatever reads must survive a write and a second read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json.hpp"
#include "zett_config/config.hpp"
#include "zett_config/reloj.hpp"

using namespace zett_config;
namespace json = platform::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto v = json::parse(text)) {
    auto again = json::parse(json::write_pretty(*v));
    if (!again || !(*again == *v)) std::abort();
    json::Value base = ZettConfig{}.a_json();
    json::Value diff = diff_sparse(base, *v);
    json::Value secrets = extraer_secretos(diff);
    merge_json(base, std::move(diff));
    merge_json(base, std::move(secrets));
    (void)ZettConfig::de_valor(base);
  } else if (v.error().message().empty()) {
    std::abort();
  }

  if (auto c = ZettConfig::de_json(text)) {
    auto back = ZettConfig::de_json(json::write_pretty(c->a_json()));
    if (!back || !(*back == *c)) std::abort();
  }

  if (auto r = reloj::RelojDeGrabacion::de_json(text)) {
    auto back = reloj::RelojDeGrabacion::de_json(r->a_texto());
    if (!back || !(*back == *r)) std::abort();
    std::vector<std::uint32_t> all;
    for (const auto& e : r->estacas) all.push_back(e.n);
    (void)reloj::quitar_estacas(*r, all);
    (void)reloj::quitar_estacas(*r, std::vector<std::uint32_t>(all.begin(), all.begin() + all.size() / 2));
  }
  return 0;
}
