#include "platform/fresh_block.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

void TFreshBlock::BringInPages([[maybe_unused]] void* Block, [[maybe_unused]] std::size_t Bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (Bytes >= HugePage) madvise(Block, Bytes, MADV_HUGEPAGE);
#endif
}
