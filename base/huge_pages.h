#pragma once

#include <cstddef>

namespace tarvik {

// Large blocks that are written once, right away (the product table's rows), cost page
// faults more than anything else on some virtual machines. Where the kernel hands out
// transparent huge pages on request, asking for them spares most of those. Blocks below
// `min_bytes` are left alone; elsewhere than Linux this is a no-op.
void advise_huge_pages(const void *data, std::size_t bytes, std::size_t min_bytes);

// Hands the whole pages inside [begin, end) back to the system; they read as zeros when
// next written. For the unused end of a block that was given huge pages: the last huge
// page a block touches is resident whole otherwise. Elsewhere than Linux this is a no-op.
void release_pages(void *begin, void *end);

} // namespace tarvik
