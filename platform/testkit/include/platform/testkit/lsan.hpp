#pragma once
// Included by exactly one source of a test program that draws on lavapipe (it defines the
// LeakSanitizer hook). What lavapipe (Mesa 22.3 with LLVM 15) and libdbus (reached by SDL)
// keep for the life of the process is theirs; leaks of ours still fail. The driver stays
// mapped so that a report can name it.
#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp.so\nleak:libLLVM-15.so\nleak:libdbus-1.so\n";
}

namespace {
[[maybe_unused]] const bool lavapipe_mapped = [] {
  return dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
}();
}  // namespace
