#pragma once
// Storage for the quantised coefficients. Sampling writes every value, so
// the storage is not cleared first; a large array comes straight from the
// system, in huge pages where it offers them, which spares most of the page
// faults of first touching it.

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <utility>

namespace corwin::media::jpeg {

template <class T>
class CoefficientAllocator {
  public:
    using value_type = T;

    CoefficientAllocator() = default;
    template <class U>
    CoefficientAllocator(const CoefficientAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (!fromSystem(bytes)) {
            return static_cast<T*>(::operator new(bytes));
        }
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        // Only advice: without huge pages the array works the same.
        ::madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (fromSystem(bytes)) {
            ::munmap(p, bytes);
        } else {
            ::operator delete(p);
        }
    }

    // Growing the array leaves the new values unset.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const CoefficientAllocator<U>&) const noexcept {
        return true;
    }

  private:
    static bool fromSystem(std::size_t bytes) { return bytes >= (std::size_t{4} << 20); }
};

}  // namespace corwin::media::jpeg
