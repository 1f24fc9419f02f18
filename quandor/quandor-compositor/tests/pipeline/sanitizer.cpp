// LeakSanitizer only (the pipeline test renders on lavapipe): Mesa's lavapipe keeps some of its
// compiled-shader allocations past the destruction of its device. The driver stays mapped so
// the report can name it; leaks of ours still fail.
#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\nleak:libLLVM-15.so\n"; }

namespace {
[[maybe_unused]] const bool driver_mapped = [] {
  return dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
}();
}  // namespace
