// The system's global allocation operators: every block is zero-filled and
// exhaustion is a null result instead of an exception.
#include <cstdlib>
#include <cstring>
#include <new>

// Two helpers stand behind the replaced operators: the plain forms go through calloc, the
// std::align_val_t forms through posix_memalign. Both kinds of block come from the C heap, so each
// delete form ends in free and ignores the size and alignment it is given. A request for 0 bytes
// is raised to 1, because the C allocator may answer 0 with null and null here has to mean that
// memory ran out.
static void *zeroed(std::size_t n) { return std::calloc(n ? n : 1, 1); }

// Over-aligned types get the same rule; free() releases these blocks too.
static void *zeroed_aligned(std::size_t n, std::align_val_t al) {
  // posix_memalign rejects an alignment below the size of a pointer, so a request for 4 becomes 8
  // on a 64-bit system.
  std::size_t a = static_cast<std::size_t>(al);
  if (a < sizeof(void *)) a = sizeof(void *);
  void *p = nullptr;
  if (posix_memalign(&p, a, n ? n : 1) != 0) return nullptr;
  // posix_memalign leaves the bytes undefined, so the zero fill that calloc gives the plain forms
  // is done by hand here.
  memset(p, 0, n ? n : 1);
  return p;
}

void *operator new(std::size_t n) { return zeroed(n); }
void *operator new[](std::size_t n) { return zeroed(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return zeroed(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return zeroed(n); }
void *operator new(std::size_t n, std::align_val_t al) { return zeroed_aligned(n, al); }
void *operator new[](std::size_t n, std::align_val_t al) { return zeroed_aligned(n, al); }
void *operator new(std::size_t n, std::align_val_t al, const std::nothrow_t &) noexcept {
  return zeroed_aligned(n, al);
}
void *operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t &) noexcept {
  return zeroed_aligned(n, al);
}

void operator delete(void *p) noexcept {
  if (p) std::free(p);
}
void operator delete[](void *p) noexcept {
  if (p) std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
  if (p) std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
  if (p) std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
  if (p) std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
  if (p) std::free(p);
}
void operator delete(void *p, std::align_val_t) noexcept {
  if (p) std::free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept {
  if (p) std::free(p);
}
void operator delete(void *p, std::size_t, std::align_val_t) noexcept {
  if (p) std::free(p);
}
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept {
  if (p) std::free(p);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  if (p) std::free(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  if (p) std::free(p);
}
