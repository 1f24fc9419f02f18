#pragma once
// The AT-SPI2 adapter of a window: on the accessibility bus, answered on a thread of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/a11y.hpp"

namespace platform::a11y::atspi {

// Where the accessibility bus listens: AT_SPI_BUS_ADDRESS when set, else what the session bus's
// org.a11y.Bus answers (never started for the asking). None without a session bus or without an
// accessibility bus on it; both answer at once when absent.
std::optional<std::string> direccion_bus();

// An adapter that connects to the bus at `direccion`, registers the application with the
// registry and exports the last tree update, all on its own thread: the caller never waits for
// the bus. A bus that cannot be reached, or goes away, leaves the adapter inactive.
std::unique_ptr<Adaptador> conectar(std::string direccion, Sender sender, std::uint64_t window_id);

}  // namespace platform::a11y::atspi
