#include "platform/page_faults_win.h"

#include <windows.h>

#include <algorithm>

void FaultInPages(void* Block, std::size_t Bytes) {
  // Locking a range brings its pages in with one call; unlocked again they
  // stay. Windows lets a process lock only what fits its minimum working set
  // (about 200 KiB unless raised), so batches of 128 KiB serve there; under
  // Wine each is an mlock, which takes 32 pages for the price of a few faults,
  // and the calls cost less in batches of 1 MiB (1.6 instead of 1.8 us a
  // page), which fit Linux's usual limit of locked memory (8 MiB). So the
  // large batch first, and the small one where the system refuses that.
  constexpr std::size_t LargeBatch = 1024 * 1024, SmallBatch = 128 * 1024;
  // What the system took last time; one thread makes the blocks.
  static std::size_t batch = LargeBatch;
  auto* bytes = static_cast<char*>(Block);
  for (std::size_t done = 0; done < Bytes;) {
    const std::size_t size = std::min(batch, Bytes - done);
    if (VirtualLock(bytes + done, size)) {
      VirtualUnlock(bytes + done, size);
      done += size;
    } else if (batch == LargeBatch) {
      batch = SmallBatch;
    } else {
      return;
    }
  }
}
