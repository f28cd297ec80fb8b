// The programs' replacement of the global allocation functions: as the
// library has them, except that a failure throws core::out_of_memory with the
// size requested, so that its message can give the bytes. Linked into the
// three programs (and the tests that check those messages) only, never into a
// library: a host process keeps its own operator new.
#include <cstdlib>
#include <new>

#include <quorvel-suite/core/out_of_memory.h>

namespace core = quorvel_suite::core;

// g++ says it builds with AddressSanitizer by __SANITIZE_ADDRESS__, clang (the
// fuzz targets) by __has_feature(address_sanitizer).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROGRAMS_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PROGRAMS_ADDRESS_SANITIZER 1
#endif

#if !defined(PROGRAMS_ADDRESS_SANITIZER)

// The matching deallocation functions are replaced too, so that both halves
// are this file's.
namespace {

void* obtain(std::size_t n) {
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw core::out_of_memory(n);
    handler();
  }
}

void* obtain_aligned(std::size_t n, std::align_val_t a) {
  const auto align = static_cast<std::size_t>(a);
  if (n == 0) n = 1;
  const std::size_t rounded = (n + align - 1) / align * align;
  if (rounded < n) throw core::out_of_memory(n);
  for (;;) {
    if (void* p = std::aligned_alloc(align, rounded)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw core::out_of_memory(n);
    handler();
  }
}

template <class F>
void* or_null(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t n) { return obtain(n); }
void* operator new[](std::size_t n) { return obtain(n); }
void* operator new(std::size_t n, std::align_val_t a) { return obtain_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return obtain_aligned(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return or_null([n] { return obtain(n); });
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return or_null([n] { return obtain(n); });
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return or_null([n, a] { return obtain_aligned(n, a); });
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return or_null([n, a] { return obtain_aligned(n, a); });
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#endif
