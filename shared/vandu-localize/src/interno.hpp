#pragma once
// Pieces of the service that tests reach directly.
#include "platform/sys.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vandu_localize::interno {

// The user's locale from LC_ALL, LC_MESSAGES or LANG (the first that is set and not empty),
// without codeset or modifier; none for "C", "POSIX" or an empty value.
std::optional<std::string> locale_del_sistema(const platform::sys::Env& env);
std::optional<std::filesystem::path> dir_locales(const platform::sys::Env& env);

// Back to the state before first use, for tests that share one process.
void reiniciar();

// Largest override file read: twice a whole suite catalogue, so a stray huge file is refused
// (with a warning) instead of being parsed.
inline constexpr std::uint64_t kMaxOverride = std::uint64_t{1} << 20;
// Longest text a message that an override defines may format to; a longer one is cut (at a
// character boundary, "…" appended). Room for any message with a path and an error text.
inline constexpr std::size_t kMaxTextoOverride = 8192;

}  // namespace vandu_localize::interno
