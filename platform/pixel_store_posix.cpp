#include "platform/pixel_store.h"

#include <new>

#include "platform/exceptions.h"

namespace {

class THeapPixelStore final : public TPixelStore {
 public:
  explicit THeapPixelStore(std::size_t Size) : Bits_(new (std::nothrow) std::uint8_t[Size]) {
    if (!Bits_) throw EOutOfMemory();
  }
  std::uint8_t* Bits() override { return Bits_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> Bits_;
};

}  // namespace

std::unique_ptr<TPixelStore> MakePixelStore(int /*Width*/, int Height, TPixelFormat /*Format*/,
                                            std::size_t Stride) {
  return std::make_unique<THeapPixelStore>(Stride * std::size_t(Height));
}
