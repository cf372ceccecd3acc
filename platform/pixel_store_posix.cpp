#include "platform/pixel_store.h"

#include <new>

#include "platform/exceptions.h"
#include "platform/fresh_block.h"

namespace {

// Room on a page boundary, as a system's own blocks start.
constexpr std::align_val_t RoomAlignment{4096};

class THeapPixelStore final : public TPixelStore {
 public:
  THeapPixelStore(std::size_t Size, std::size_t Room) : Size_(Size) {
    if (Room > Size) {
      Bits_ = static_cast<std::uint8_t*>(::operator new(Room, RoomAlignment, std::nothrow));
      if (Bits_) Room_ = Room;
    }
    if (!Bits_) Bits_ = new (std::nothrow) std::uint8_t[Size];
    if (!Bits_) throw EOutOfMemory();
  }
  THeapPixelStore(const THeapPixelStore&) = delete;
  THeapPixelStore& operator=(const THeapPixelStore&) = delete;
  ~THeapPixelStore() override {
    if (Room_)
      KeepSpareBlock(
          {Bits_, Room_, Size_, [](void* Bits) { ::operator delete(Bits, RoomAlignment); }, Bits_});
    else
      delete[] Bits_;
  }
  std::uint8_t* Bits() override { return Bits_; }

 private:
  std::uint8_t* Bits_ = nullptr;
  std::size_t Size_, Room_ = 0;
};

}  // namespace

std::unique_ptr<TPixelStore> MakePixelStore(int /*Width*/, int Height, TPixelFormat /*Format*/,
                                            std::size_t Stride, std::size_t Room) {
  return std::make_unique<THeapPixelStore>(Stride * std::size_t(Height), Room);
}
