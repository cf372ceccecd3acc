// BlurBitmap, and for each path of BlurPaths its name, its lane kernels and
// the processor check that makes it available: the one place outside the
// kernels' own files that says which instruction set a path needs.
#include <string>

#include "imaging/blur/kernels/lanes.h"
#include "imaging/blur/model.h"
#include "imaging/blur/passes.h"
#include "imaging/blur/paths.h"
#include "imaging/tent_blur.h"
#include "platform/exceptions.h"

namespace tent_blur_detail {

namespace {

using namespace tent_blur_lanes;

#if defined(__SSE2__)
constexpr TLaneKernels Sse2Kernels{
    .FusedRow = ByteLanesToFloatsSse2,
    .FusedRows = nullptr,
    .PixelRows = 0,
    .DoubleRow = DoubleLanesToFloatsSse2,
    .Column = FloatLanesToBytesSse2,
    .ColumnPair = nullptr,
    .Extremes = nullptr,
};
#endif

#if defined(NEBULO_BLUR_AVX)
// No fused steps: the row pass's split float sums where they are exact and
// SSE2's doubles elsewhere, plain float sums in the column pass.
constexpr TLaneKernels AvxKernels{
    .FusedRow = ByteLanesToFloatsAvx,
    .FusedRows = nullptr,
    .PixelRows = 0,
    .DoubleRow = DoubleLanesToFloatsSse2,
    .Column = FloatLanesToBytesAvx,
    .ColumnPair = nullptr,
    .Extremes = nullptr,
};

bool ProcessorHasAvx() {
  // The library's check includes the operating system saving the wide registers.
  static const bool has = __builtin_cpu_supports("avx");
  return has;
}
#endif

#if defined(NEBULO_BLUR_AVX2)
#if defined(__x86_64__)
constexpr TColumnPairKernel* Avx2Pairs = FloatPairsToBytesAvx2;
#else
constexpr TColumnPairKernel* Avx2Pairs = nullptr;  // lanes.h says why
#endif

constexpr TLaneKernels Avx2Kernels{
    .FusedRow = nullptr,
    .FusedRows = FusedPixelRowsAvx2,
    .PixelRows = Avx2PixelRows,
    .DoubleRow = DoubleLanesToFloatsAvx2,
    .Column = FloatLanesToBytesAvx2,
    .ColumnPair = Avx2Pairs,
    .Extremes = BlockExtremesAvx2,
};

// The library's checks include the operating system saving the wide registers.
bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}
#endif

#if defined(NEBULO_BLUR_AVX512)
#if !defined(NEBULO_BLUR_AVX2)
#error "The AVX-512 path takes the AVX2 row kernels and extremes."
#endif
constexpr TLaneKernels Avx512Kernels{
    .FusedRow = nullptr,
    .FusedRows = FusedPixelRowsAvx2,
    .PixelRows = Avx2PixelRows,
    .DoubleRow = DoubleLanesToFloatsAvx2,
    .Column = FloatLanesToBytesAvx512,
    .ColumnPair = nullptr,
    .Extremes = BlockExtremesAvx2,
};

bool ProcessorHasAvx512() {
  static const bool has = ProcessorHasAvx2() && __builtin_cpu_supports("avx512f");
  return has;
}
#endif

// Null for the scalar path and for one this build or processor lacks.
const TLaneKernels* KernelsOf(TBlurPath Path) {
  switch (Path) {
#if defined(__SSE2__)
    case TBlurPath::Sse2: return &Sse2Kernels;
#endif
#if defined(NEBULO_BLUR_AVX2)
    case TBlurPath::Avx2: return ProcessorHasAvx2() ? &Avx2Kernels : nullptr;
#endif
#if defined(NEBULO_BLUR_AVX512)
    case TBlurPath::Avx512: return ProcessorHasAvx512() ? &Avx512Kernels : nullptr;
#endif
#if defined(NEBULO_BLUR_AVX)
    case TBlurPath::Avx: return ProcessorHasAvx() ? &AvxKernels : nullptr;
#endif
    default: return nullptr;
  }
}

}  // namespace

bool BlurPathAvailable(TBlurPath Path) { return Path == TBlurPath::Scalar || KernelsOf(Path); }

TBlurPath FastestBlurPath() {
  static const TBlurPath fastest = [] {
    for (TBlurPath path : BlurPaths)
      if (BlurPathAvailable(path)) return path;
    return TBlurPath::Scalar;
  }();
  return fastest;
}

const char* BlurPathName(TBlurPath Path) {
  switch (Path) {
    case TBlurPath::Scalar: return "scalar";
    case TBlurPath::Sse2: return "SSE2";
    case TBlurPath::Avx: return "AVX";
    case TBlurPath::Avx2: return "AVX2";
    case TBlurPath::Avx512: return "AVX-512";
  }
  return "?";
}

const TLaneKernels* LaneKernels(TBlurPath Path) {
  if (!BlurPathAvailable(Path))
    throw Exception(std::string("The ") + BlurPathName(Path) +
                    " blur is not available on this processor");
  return KernelsOf(Path);
}

void RowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work, TBlurPath Path) {
  if (const TLaneKernels* lanes = LaneKernels(Path))
    VectorRowPass(Picture, Kernel, Work, *lanes);
  else
    ScalarRowPass(Picture, Kernel, Work);
}

void ColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture, TBlurPath Path) {
  if (const TLaneKernels* lanes = LaneKernels(Path))
    VectorColumnPass(Work, Kernel, Picture, *lanes);
  else
    ScalarColumnPass(Work, Kernel, Picture);
}

void BlurBitmap(TBitmap& Bitmap, float Radius, TBlurPath Path, TBlurTimes* Times) {
  TLap lap(Times);
  Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  lap(&TBlurTimes::Conversion);
  {
    const TKernel Kernel = MakeKernel(ClampRadius(Radius));
    const TLaneKernels* lanes = LaneKernels(Path);
    TFloatImage Work = AllocateFloatImage(Bitmap.Width(), Bitmap.Height());
    lap(&TBlurTimes::Allocation);
    if (lanes) {
      VectorPasses(Bitmap, Kernel, Work, *lanes, lap);
    } else {
      ScalarRowPass(Bitmap, Kernel, Work);
      lap(&TBlurTimes::RowPass);
      ScalarColumnPass(Work, Kernel, Bitmap);
      lap(&TBlurTimes::ColumnPass);
    }
  }
  lap(&TBlurTimes::Allocation);
}

}  // namespace tent_blur_detail

void BlurBitmap(TBitmap& Bitmap, float Radius) {
  tent_blur_detail::BlurBitmap(Bitmap, Radius, tent_blur_detail::FastestBlurPath());
}
