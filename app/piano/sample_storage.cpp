// Sample array memory: huge pages for large blocks, plain allocations for the rest.

#include "app/piano/soundfont_bank.h"

#include <new>
#include <sys/mman.h>

namespace zuvio {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block is an ordinary allocation: small banks and the many short sample
// buffers gain nothing from huge pages, and aligning them would waste most of one.
constexpr std::size_t kLargeBlock = 4 * kHugePage;

} // namespace

void* AllocateSampleStorage(std::size_t bytes) {
    if (bytes < kLargeBlock) return ::operator new(bytes);
    void* p = ::operator new (bytes, std::align_val_t{kHugePage});
#ifdef MADV_HUGEPAGE
    // Only whole huge pages: the tail past the last one belongs to this block alone too, but
    // a hint on a partial page buys nothing. A refusal leaves ordinary pages, which work.
    (void)::madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    return p;
}

void FreeSampleStorage(void* p, std::size_t bytes) noexcept {
    if (bytes < kLargeBlock)
        ::operator delete(p);
    else
        ::operator delete (p, std::align_val_t{kHugePage});
}

} // namespace zuvio
