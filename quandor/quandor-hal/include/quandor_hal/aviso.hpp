#pragma once
// The one warning writer to standard error. Lines from different threads never interleave,
// and once standard error turns out to be a closed pipe the writer falls silent for good
// (and stops formatting its arguments).
#include <fmt/core.h>

#include <string_view>
#include <utility>

namespace quandor_hal::aviso {

bool enmudecido() noexcept;
// Writes the text and one line feed under the standard-error lock.
void write_line(std::string_view texto) noexcept;

template <typename... A>
void escribir(fmt::format_string<A...> plantilla, A&&... args) noexcept {
  if (enmudecido()) return;
  try {
    write_line(fmt::format(plantilla, std::forward<A>(args)...));
  } catch (...) {
    // A formatting or allocation failure loses this one line, nothing more.
  }
}

}  // namespace quandor_hal::aviso
