#pragma once
// A counting process allocator. It is installed as the global operator new/delete only when
// the library is built with -DMORVEX_CONTAR_ALLOC=ON; otherwise its counters stay zero.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quandor_ui {

struct ContadorAlloc {
  static std::atomic<std::uint64_t> ASIGNACIONES, LIBERACIONES, BYTES;
  struct Hilo {
    std::uint64_t allocations = 0, releases = 0, bytes = 0;
  };
  static Hilo hilo();  // the calling thread's counters

  // The four operations; alignments above 16 are met by over-allocating. Null on failure.
  static void* asignar(std::size_t size, std::size_t align);
  static void* allocate_zeroed(std::size_t size, std::size_t align);
  static void release(void* p, std::size_t align);
  static void* resize(void* p, std::size_t old_size, std::size_t align, std::size_t new_size);
};

}  // namespace quandor_ui
