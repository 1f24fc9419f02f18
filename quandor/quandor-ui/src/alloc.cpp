// The counting allocator: memory from the process heap, counted process-wide and per thread.
#include "quandor_ui/alloc.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace quandor_ui {

std::atomic<std::uint64_t> ContadorAlloc::ASIGNACIONES{0}, ContadorAlloc::LIBERACIONES{0}, ContadorAlloc::BYTES{0};

namespace {
thread_local std::uint64_t HILO_ASIGNACIONES = 0, HILO_LIBERACIONES = 0, HILO_BYTES = 0;
constexpr std::size_t kMallocAlignment = 16;

void contar(std::size_t bytes) {
  ContadorAlloc::ASIGNACIONES.fetch_add(1, std::memory_order_relaxed);
  ContadorAlloc::BYTES.fetch_add(bytes, std::memory_order_relaxed);
  ++HILO_ASIGNACIONES;
  HILO_BYTES += bytes;
}

// Over-aligned blocks keep the address of the whole block just before the returned one.
void* raw(std::size_t size, std::size_t align) {
  if (align <= kMallocAlignment) return std::malloc(size ? size : 1);
  if (size > SIZE_MAX - align - sizeof(void*)) return nullptr;
  void* base = std::malloc(size + align + sizeof(void*));
  if (!base) return nullptr;
  const auto addr = reinterpret_cast<std::uintptr_t>(base) + sizeof(void*);
  auto* p = reinterpret_cast<void*>((addr + align - 1) & ~(std::uintptr_t(align) - 1));
  std::memcpy(static_cast<char*>(p) - sizeof(void*), &base, sizeof(void*));
  return p;
}

void release_raw(void* p, std::size_t align) {
  if (align <= kMallocAlignment) return std::free(p);
  void* base;
  std::memcpy(&base, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
  std::free(base);
}
}  // namespace

ContadorAlloc::Hilo ContadorAlloc::hilo() { return {HILO_ASIGNACIONES, HILO_LIBERACIONES, HILO_BYTES}; }

void* ContadorAlloc::asignar(std::size_t size, std::size_t align) {
  void* p = raw(size, align);
  if (p) contar(size);
  return p;
}

void* ContadorAlloc::allocate_zeroed(std::size_t size, std::size_t align) {
  void* p = asignar(size, align);
  if (p) std::memset(p, 0, size);
  return p;
}

void ContadorAlloc::release(void* p, std::size_t align) {
  if (!p) return;
  LIBERACIONES.fetch_add(1, std::memory_order_relaxed);
  ++HILO_LIBERACIONES;
  release_raw(p, align);
}

void* ContadorAlloc::resize(void* p, std::size_t old_size, std::size_t align, std::size_t new_size) {
  if (!p) return asignar(new_size, align);
  void* q;
  if (align <= kMallocAlignment) {
    q = std::realloc(p, new_size ? new_size : 1);
  } else {
    q = raw(new_size, align);
    if (q) {
      std::memcpy(q, p, old_size < new_size ? old_size : new_size);
      release_raw(p, align);
    }
  }
  if (q) contar(new_size > old_size ? new_size - old_size : 0);
  return q;
}

}  // namespace quandor_ui

#ifdef QUANDOR_CONTAR_ALLOC
// The process allocator, when the build asks for it.
namespace {
void* nuevo(std::size_t n, std::size_t align) {
  void* p = quandor_ui::ContadorAlloc::asignar(n, align);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace
void* operator new(std::size_t n) { return nuevo(n, 16); }
void* operator new[](std::size_t n) { return nuevo(n, 16); }
void* operator new(std::size_t n, std::align_val_t a) { return nuevo(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return nuevo(n, std::size_t(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return quandor_ui::ContadorAlloc::asignar(n, 16); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return quandor_ui::ContadorAlloc::asignar(n, 16); }
void operator delete(void* p) noexcept { quandor_ui::ContadorAlloc::release(p, 16); }
void operator delete[](void* p) noexcept { quandor_ui::ContadorAlloc::release(p, 16); }
void operator delete(void* p, std::size_t) noexcept { quandor_ui::ContadorAlloc::release(p, 16); }
void operator delete[](void* p, std::size_t) noexcept { quandor_ui::ContadorAlloc::release(p, 16); }
void operator delete(void* p, std::align_val_t a) noexcept { quandor_ui::ContadorAlloc::release(p, std::size_t(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { quandor_ui::ContadorAlloc::release(p, std::size_t(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { quandor_ui::ContadorAlloc::release(p, std::size_t(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { quandor_ui::ContadorAlloc::release(p, std::size_t(a)); }
#endif
