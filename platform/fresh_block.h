// A block of memory that is about to be written whole, such as the blur's
// working image. Every fresh page costs a fault on its first write, which is
// dear under a hypervisor; each system has its own way to make that cheaper,
// and memory whose pages are in already (a spare block) is cheaper still.
#pragma once

#include <cstddef>
#include <memory>

class TFreshBlock {
 public:
  TFreshBlock() = default;
  // Bytes starting on a multiple of Alignment (a power of two) or of a larger
  // power of two; raises std::bad_alloc where the block cannot be had. Takes
  // the spare block over where that fits.
  TFreshBlock(std::size_t Bytes, std::size_t Alignment);

  void* Data() const { return Block_.get(); }

 private:
  struct TRelease {
    std::size_t Alignment;
    // Set where the block was a spare one: what gives it back.
    void (*ReleaseSpare)(void* Owner);
    void* Owner;
    void operator()(void* Block) const;
  };
  // Where the system offers a cheaper way to the pages, takes it. Only a
  // matter of speed. Implemented once per platform.
  static void BringInPages(void* Block, std::size_t Bytes);
  // The alignment that lets the system lend a large block pages of 2 MiB.
  static constexpr std::size_t HugePage = std::size_t(2) << 20;

  std::unique_ptr<void, TRelease> Block_;
};

// Memory that an owner is done with while its pages are in: the pixels of a
// picture made with room behind them for the blur's working image
// (TBitmap::SetRoom). Its first Filled bytes have been written.
struct TSpareBlock {
  void* Data = nullptr;
  std::size_t Bytes = 0;
  std::size_t Filled = 0;
  void (*Release)(void* Owner) = nullptr;  // gives the memory back to the system
  void* Owner = nullptr;
};

// Keeps Block for the next TFreshBlock, which takes it where it fits and
// otherwise gives it back first; one is kept at a time (the one kept before
// is given back now), and none past the program's end. For the program's one
// thread, as the bitmaps are.
void KeepSpareBlock(const TSpareBlock& Block) noexcept;
