#pragma once
// The tests' latch on a worker: a hook set in the same process, or else a FIFO named by an
// environment variable, read until its writer closes it.
#include <functional>

namespace morvex::cerrojo {

void esperar(const std::function<void()>& gancho, const char* variable);

}  // namespace morvex::cerrojo
