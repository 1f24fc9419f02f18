// links: app_bus
// dict: app_entry
// App files and desktop files are read from folders anyone may write into.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app_bus/app_files.hpp"
#include "app_bus/desktop.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto e = app_bus::parse_entry(text)) {
    auto again = app_bus::entry_to_toml(*e);
    if (again) {
      auto back = app_bus::parse_entry(*again);
      if (!back || !(*back == *e)) __builtin_trap();
    }
  }
  if (auto d = app_bus::parse_desktop_entry(text, "fuzz.desktop")) {
    (void)app_bus::categoria_primaria(d->category.value_or(""));
  }
  (void)app_bus::categoria_primaria(text);
  return 0;
}
