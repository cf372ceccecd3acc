#include "platform/fresh_block.h"
#include "platform/page_faults_win.h"

// Windows lends large pages to no ordinary program, so the pages are brought
// in by the batch.
void TFreshBlock::BringInPages(void* Block, std::size_t Bytes) { FaultInPages(Block, Bytes); }
