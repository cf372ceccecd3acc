#include "platform/fresh_block.h"

#include <new>

TFreshBlock::TFreshBlock(std::size_t Bytes, std::size_t Alignment) {
  // Where the system lends pages of 2 MiB to those who ask, a large block
  // asks, and takes 512 times fewer faults.
  if (Bytes >= HugePage && Alignment < HugePage) Alignment = HugePage;
  Block_ = {::operator new(Bytes, std::align_val_t(Alignment)), TRelease{Alignment}};
  BringInPages(Block_.get(), Bytes);
}

void TFreshBlock::TRelease::operator()(void* Block) const {
  ::operator delete(Block, std::align_val_t(Alignment));
}
