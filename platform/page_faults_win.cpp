#include "platform/page_faults_win.h"

#include <windows.h>

#include <algorithm>

void FaultInPages(void* Block, std::size_t Bytes) {
  // Locking a range brings its pages in with one call; unlocked again they
  // stay. Windows lets a process lock only what fits its minimum working set
  // (about 200 KiB unless raised), so the batches are smaller than that; under
  // Wine each is an mlock, which takes 32 pages for the price of a few faults.
  constexpr std::size_t Batch = 128 * 1024;
  auto* bytes = static_cast<char*>(Block);
  for (std::size_t done = 0; done < Bytes; done += Batch) {
    const std::size_t size = std::min(Batch, Bytes - done);
    if (!VirtualLock(bytes + done, size)) return;
    VirtualUnlock(bytes + done, size);
  }
}
