// The first write to each fresh page of a block costs a fault of its own,
// which is dear under a hypervisor and which Windows lets no ordinary program
// avoid with large pages.
#pragma once

#include <cstddef>

// Has the system bring in the pages of [Block, Block + Bytes) a batch at a
// time instead of at their first writes. Only a matter of speed: where the
// system declines, the writes fault as before.
void FaultInPages(void* Block, std::size_t Bytes);
