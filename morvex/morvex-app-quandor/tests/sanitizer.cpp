// The recomposition and start-up tests compose on the GPU compositor (lavapipe here).
// Under LeakSanitizer only: lavapipe (Mesa 22.3 with LLVM 15) keeps a few compiled-shader
// allocations after its device and pipelines are destroyed. Keeping the driver mapped lets the
// report name it, and these suppressions drop the driver's and LLVM's own allocations. Ours are
// made in our code and still fail the test; Vulkan objects we forgot would also show in the
// validation layer's teardown check.
#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvulkan_lvp.so\nleak:libLLVM-15.so\n";
}

namespace {
[[maybe_unused]] const bool driver_mapped = [] {
  return dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
}();
}  // namespace
