// A block of memory that is about to be written whole, such as the blur's
// working image. Every fresh page costs a fault on its first write, which is
// dear under a hypervisor; each system has its own way to make that cheaper.
#pragma once

#include <cstddef>
#include <memory>

class TFreshBlock {
 public:
  TFreshBlock() = default;
  // Bytes starting on a multiple of Alignment (a power of two) or of a larger
  // power of two; raises std::bad_alloc where the block cannot be had.
  TFreshBlock(std::size_t Bytes, std::size_t Alignment);

  void* Data() const { return Block_.get(); }

 private:
  struct TRelease {
    std::size_t Alignment;
    void operator()(void* Block) const;
  };
  // Where the system offers a cheaper way to the pages, takes it. Only a
  // matter of speed. Implemented once per platform.
  static void BringInPages(void* Block, std::size_t Bytes);
  // The alignment that lets the system lend a large block pages of 2 MiB.
  static constexpr std::size_t HugePage = std::size_t(2) << 20;

  std::unique_ptr<void, TRelease> Block_;
};
