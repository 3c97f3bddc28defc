/*
 * Narrows a byte range to the whole pages inside it and passes that to madvise, ignoring the
 * result. The start rounds up and the end down, so memory sharing a page with the range is left
 * alone.
 */
#include "base/huge_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarvik {

void advise_huge_pages([[maybe_unused]] const void *data, [[maybe_unused]] std::size_t bytes,
                       [[maybe_unused]] std::size_t min_bytes)
{
#ifdef __linux__
    if (bytes < min_bytes)
        return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 5000 to 20000 becomes 8192 to 16384.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void release_pages([[maybe_unused]] void *begin, [[maybe_unused]] void *end)
{
#ifdef __linux__
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    // Without a whole page inside, the unsigned difference could wrap to a huge length.
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
#endif
}

} // namespace tarvik
