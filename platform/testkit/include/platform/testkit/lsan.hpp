#pragma once
// Included by exactly one source of a test program that draws on lavapipe or reaches SDL. Under
// AddressSanitizer it points LeakSanitizer at the one suppression file of the tests
// (platform/testkit/lsan.supp: lavapipe, LLVM, libdbus, by module), for this program and,
// through LSAN_OPTIONS when nothing set it, for the programs it starts. Leaks of ours still
// fail. Under AddressSanitizer the driver also stays mapped so that a report can name it;
// elsewhere nothing reads the name, and loading lavapipe and its LLVM cost every process of
// these programs about 30 ms, also those that never touch Vulkan.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <cstdlib>

#if defined(MORVEX_SOURCE_DIR)
#define MORVEX_LSAN_OPCIONES "suppressions=" MORVEX_SOURCE_DIR "/platform/testkit/lsan.supp"
extern "C" const char* __lsan_default_options() { return MORVEX_LSAN_OPCIONES; }
namespace {
[[maybe_unused]] const bool lsan_hijos = ::setenv("LSAN_OPTIONS", MORVEX_LSAN_OPCIONES, 0) == 0;
}  // namespace
#endif

namespace {
[[maybe_unused]] const bool lavapipe_mapped = [] {
  return dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
}();
}  // namespace
#endif
