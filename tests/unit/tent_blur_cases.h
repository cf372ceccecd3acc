// What the blur's tests share: small pictures filled channel by channel, the
// model's steps that shortcuts get wrong, radii that the bounds find hard, the
// paths to try and the comparisons that say where two results part.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/blur/model.h"
#include "imaging/blur/paths.h"
#include "platform/bitmap.h"

namespace tent_blur_cases {

inline TBitmap Picture(int W, int H, const std::function<std::uint8_t(int, int, int)>& Value) {
  TBitmap b(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) b.ScanLine(y)[3 * x + c] = Value(x, y, c);
  return b;
}

inline tent_blur_detail::TKernel KernelFor(float Radius) {
  return tent_blur_detail::MakeKernel(tent_blur_detail::ClampRadius(Radius));
}

struct TStep {
  float Acc;
  double X, W;
  float Expected;
};

// acc + x * w as the model takes it, with the shortcut that fails in a comment.
inline const TStep Steps[] = {
    // Straight to double, then to float, gives 1.
    {1.0f, 0x1.001p+0, 0x1.ffe002p-25, 0x1.000002p+0f},
    // A single fused float step, or the exact sum rounded once, gives 0x1.000002p+0.
    {1.0f, 0x1.1c6382p+0, 0x1.cce3ecp-25, 1.0f},
    // Bytes times tiny weights, as near-whole radii give them: the double
    // lands on a midpoint that the lost rest pushes off.
    {0x1.41dda8p+6f, 118, 0x1.15b1e6p-25, 0x1.41ddaap+6f},  // double gives 0x1.41dda8p+6
    {0x1.fc841ap+1f, 154, 0x1.a98ef6p-31, 0x1.fc841ap+1f},  // double gives 0x1.fc841cp+1
    {0x1.0d3d48p+3f, 97, 0x1.fab8bep-27, 0x1.0d3d4ap+3f},   // double gives 0x1.0d3d4cp+3
    // Exact midpoints in every precision: halves to even, not upward.
    {1.0f, 1, 0x1p-24, 1.0f},
    {0x1.000002p+0f, 1, 0x1p-24, 0x1.000004p+0f},
    {0x1.fffffep+0f, 1, 0x1p-24, 2.0f},  // into the next binade
    {255.0f, 1, 0x1p-17, 255.0f},
    // Off a midpoint by less than half a 64-bit unit: still a tie.
    {1.0f, 1, 0x1.0000000000001p-24, 1.0f},
    {0.0f, 200, 0x1.0p-8, 0x1.9p-1f},
};

// Radii from 0 to 100, the N-th of a run in turn any, just above a whole
// number (the outermost weights tiny), a half, and just below a whole number.
inline float AwkwardRadius(std::mt19937& Rng, int N) {
  const float r = std::uniform_real_distribution<float>(0.0f, 100.0f)(Rng);
  switch (N % 4) {
    case 1: return std::nextafter(std::floor(r) + 1, 200.0f);
    case 2: return std::floor(r) + 0.5f;
    case 3: return std::floor(r) + 0.999f;
    default: return r;
  }
}

// A test on one path of the blur, skipped where this build or processor lacks
// it. Each file gives its suites their paths with
//   INSTANTIATE_TEST_SUITE_P(, Suite, ::testing::ValuesIn(...), PathName);
// so that the report names the path of each run.
class TOnPath : public ::testing::TestWithParam<tent_blur_detail::TBlurPath> {
 protected:
  void SetUp() override {
    if (!tent_blur_detail::BlurPathAvailable(Path()))
      GTEST_SKIP() << tent_blur_detail::BlurPathName(Path()) << " is not available here";
  }
  tent_blur_detail::TBlurPath Path() const { return GetParam(); }
};

// The paths with lane kernels: all but the scalar one.
inline std::vector<tent_blur_detail::TBlurPath> VectorPaths() {
  std::vector<tent_blur_detail::TBlurPath> paths;
  for (tent_blur_detail::TBlurPath p : tent_blur_detail::BlurPaths())
    if (p != tent_blur_detail::TBlurPath::Scalar) paths.push_back(p);
  return paths;
}

// "AVX-512" -> "AVX512": test names take letters and digits only.
inline std::string PathName(const ::testing::TestParamInfo<tent_blur_detail::TBlurPath>& Info) {
  std::string name;
  for (const char c : std::string(tent_blur_detail::BlurPathName(Info.param)))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

inline ::testing::AssertionResult SameWork(const TFloatImage& A, const TFloatImage& B) {
  for (std::size_t y = 0; y < A.size(); ++y)
    for (std::size_t x = 0; x < A[y].size(); ++x) {
      const TFloatPixel a = A[y][x], b = B[y][x];
      if (std::memcmp(&a, &b, sizeof a) != 0)
        return ::testing::AssertionFailure()
               << "working image differs at " << x << "," << y << std::hexfloat << ": " << a.Blue
               << " " << a.Green << " " << a.Red << " instead of " << b.Blue << " " << b.Green
               << " " << b.Red;
    }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameBytes(const TBitmap& A, const TBitmap& B) {
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < 3 * A.Width(); ++x)
      if (A.ScanLine(y)[x] != B.ScanLine(y)[x])
        return ::testing::AssertionFailure()
               << "byte " << x << " of row " << y << " is " << int(A.ScanLine(y)[x])
               << " instead of " << int(B.ScanLine(y)[x]);
  return ::testing::AssertionSuccess();
}

}  // namespace tent_blur_cases
