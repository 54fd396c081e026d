// The system's global allocation operators: every block is zero-filled and
// exhaustion is a null result instead of an exception.
#include <cstdlib>
#include <new>

void *operator new(std::size_t n) { return std::calloc(n ? n : 1, 1); }
void *operator new[](std::size_t n) { return std::calloc(n ? n : 1, 1); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return std::calloc(n ? n : 1, 1); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return std::calloc(n ? n : 1, 1); }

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
