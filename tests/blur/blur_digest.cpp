// Prints a digest of the blur's working image and bytes for a set of pictures
// and radii, per path. The same lines from every build and processor mean the
// same results: compare the native build's output with the Windows build's
// under Wine.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <ranges>

#include "imaging/blur/model.h"
#include "imaging/blur/paths.h"

namespace {

using namespace tent_blur_detail;

struct TDigest {
  std::uint64_t Value = 14695981039346656037u;
  void Add(const void* Data, std::size_t Size) {
    const auto* bytes = static_cast<const unsigned char*>(Data);
    for (std::size_t i = 0; i < Size; ++i) Value = (Value ^ bytes[i]) * 1099511628211u;
  }
};

TBitmap Picture(int W, int H, int Fill) {
  TBitmap b(W, H);
  std::mt19937 rng(unsigned(W * 131 + H * 7 + Fill));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 3 * W; ++x) {
      const unsigned r = unsigned(rng());
      b.ScanLine(y)[x] = std::uint8_t(Fill == 0 ? r : Fill == 1 ? r & 3 : (x * 7 + y * 3) & 255);
    }
  return b;
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::puts("Usage: blur_digest\nPrints digests of the blur's results on each available path.");
    return 0;
  }
  const float radii[] = {0.5f, 1, 2.5f, 30, 30.00001f, 45.3f, 99};
  const int shapes[][2] = {{1, 1}, {1, 40}, {97, 1}, {150, 33}, {640, 120}};
  // The scalar path first, which the others are held to.
  for (TBlurPath path : std::views::reverse(BlurPaths())) {
    if (!BlurPathAvailable(path)) {
      std::printf("%s not available\n", BlurPathName(path));
      continue;
    }
    for (float radius : radii)
      for (const auto& shape : shapes)
        for (int fill = 0; fill < 3; ++fill) {
          const TBitmap original = Picture(shape[0], shape[1], fill);
          const TKernel k = MakeKernel(ClampRadius(radius));
          TFloatImage work = AllocateFloatImage(shape[0], shape[1]);
          RowPass(original, k, work, path);
          TDigest rows, bytes;
          for (std::size_t y = 0; y < work.size(); ++y)
            rows.Add(work[y].data(), work[y].size() * sizeof(TFloatPixel));
          TBitmap blurred = original;
          BlurBitmap(blurred, radius, path);
          for (int y = 0; y < shape[1]; ++y)
            bytes.Add(blurred.ScanLine(y), 3 * std::size_t(shape[0]));
          std::printf("%-6s radius %-9g %4dx%-4d fill %d: %016llx %016llx\n", BlurPathName(path),
                      double(radius), shape[0], shape[1], fill, (unsigned long long)rows.Value,
                      (unsigned long long)bytes.Value);
        }
  }
  return 0;
}
