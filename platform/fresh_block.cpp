#include "platform/fresh_block.h"

#include <cstdint>
#include <new>
#include <utility>

namespace {

void GiveBack(const TSpareBlock& Block) {
  if (Block.Release) Block.Release(Block.Owner);
}

struct TSpareSlot {
  TSpareBlock Block;
  ~TSpareSlot() { GiveBack(Block); }
};

TSpareBlock& Spare() {
  static TSpareSlot slot;
  return slot.Block;
}

}  // namespace

void KeepSpareBlock(const TSpareBlock& Block) noexcept { GiveBack(std::exchange(Spare(), Block)); }

TFreshBlock::TFreshBlock(std::size_t Bytes, std::size_t Alignment) {
  const TSpareBlock spare = std::exchange(Spare(), TSpareBlock{});
  if (spare.Data && Bytes <= spare.Bytes &&
      reinterpret_cast<std::uintptr_t>(spare.Data) % Alignment == 0) {
    Block_ = {spare.Data, TRelease{Alignment, spare.Release, spare.Owner}};
    if (Bytes > spare.Filled)
      BringInPages(static_cast<char*>(spare.Data) + spare.Filled, Bytes - spare.Filled);
    return;
  }
  // Given back before the new block is had: the two need not fit at once.
  GiveBack(spare);
  // Where the system lends pages of 2 MiB to those who ask, a large block
  // asks, and takes 512 times fewer faults.
  if (Bytes >= HugePage && Alignment < HugePage) Alignment = HugePage;
  Block_ = {::operator new(Bytes, std::align_val_t(Alignment)),
            TRelease{Alignment, nullptr, nullptr}};
  BringInPages(Block_.get(), Bytes);
}

void TFreshBlock::TRelease::operator()(void* Block) const {
  if (ReleaseSpare)
    ReleaseSpare(Owner);
  else
    ::operator delete(Block, std::align_val_t(Alignment));
}
