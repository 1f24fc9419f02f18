#pragma once
// Pieces of the service that tests reach directly.
#include "platform/sys.hpp"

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

// Largest override file read, so that a stray huge file cannot exhaust memory.
inline constexpr std::uint64_t kMaxOverride = std::uint64_t{16} << 20;

}  // namespace vandu_localize::interno
