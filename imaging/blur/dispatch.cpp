// BlurBitmap, and the table of paths: for each its value, name, arithmetic,
// processor check and lane kernels, the one place outside the kernels' own
// files that says which instruction set a path needs. A new path is one more
// row here.
#include <array>
#include <iterator>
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

// One row per path.
struct TPathRow {
  TBlurPath Path;
  const char* Name;
  TBlurArithmetic Arithmetic;
  // Whether the processor has the path's instructions; null where every
  // processor this build runs on has them.
  bool (*Available)();
  // No column kernel: the scalar path.
  TLaneKernels Lanes;
};

#if defined(__x86_64__)
constexpr TColumnPairKernel* Avx2Pairs = FloatPairsToBytesAvx2;
#else
constexpr TColumnPairKernel* Avx2Pairs = nullptr;  // lanes.h says why
#endif

// Every path this build has, the fastest first. The processor checks of the
// library include the operating system saving the wide registers.
constexpr TPathRow Paths[] = {
#if defined(NEBULO_BLUR_X86)
    {.Path = TBlurPath::Avx512,
     .Name = "AVX-512",
     .Arithmetic = {.Lanes = 16, .Fused = true},
     .Available =
         [] {
           return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                  __builtin_cpu_supports("avx512f");
         },
     // The AVX2 row kernels and extremes (lanes.h says why).
     .Lanes = {.FusedRow = nullptr,
               .FusedRows = FusedPixelRowsAvx2,
               .PixelRows = Avx2PixelRows,
               .DoubleRow = DoubleLanesToFloatsAvx2,
               .Column = FloatLanesToBytesAvx512,
               .ColumnPair = nullptr,
               .Extremes = BlockExtremesAvx2}},
    {.Path = TBlurPath::Avx2,
     .Name = "AVX2",
     .Arithmetic = {.Lanes = 8, .Fused = true},
     .Available = []() -> bool {
       return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
     },
     .Lanes = {.FusedRow = nullptr,
               .FusedRows = FusedPixelRowsAvx2,
               .PixelRows = Avx2PixelRows,
               .DoubleRow = DoubleLanesToFloatsAvx2,
               .Column = FloatLanesToBytesAvx2,
               .ColumnPair = Avx2Pairs,
               .Extremes = BlockExtremesAvx2}},
    // No fused steps: the row pass's split float sums where they are exact
    // and SSE2's doubles elsewhere, plain float sums in the column pass.
    {.Path = TBlurPath::Avx,
     .Name = "AVX",
     .Arithmetic = {.Lanes = 8, .Fused = false},
     .Available = []() -> bool { return __builtin_cpu_supports("avx"); },
     .Lanes = {.FusedRow = ByteLanesToFloatsAvx,
               .FusedRows = nullptr,
               .PixelRows = 0,
               .DoubleRow = DoubleLanesToFloatsSse2,
               .Column = FloatLanesToBytesAvx,
               .ColumnPair = nullptr,
               .Extremes = nullptr}},
#endif
#if defined(__SSE2__)
    {.Path = TBlurPath::Sse2,
     .Name = "SSE2",
     .Arithmetic = {.Lanes = 4, .Fused = false},
     .Available = nullptr,
     .Lanes = {.FusedRow = ByteLanesToFloatsSse2,
               .FusedRows = nullptr,
               .PixelRows = 0,
               .DoubleRow = DoubleLanesToFloatsSse2,
               .Column = FloatLanesToBytesSse2,
               .ColumnPair = nullptr,
               .Extremes = nullptr}},
#endif
    {.Path = TBlurPath::Scalar,
     .Name = "scalar",
     .Arithmetic = {.Lanes = 1, .Fused = false},
     .Available = nullptr,
     .Lanes = {}},
};

constexpr auto PathOrder = [] {
  std::array<TBlurPath, std::size(Paths)> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = Paths[i].Path;
  return order;
}();

// Null for a path this build lacks.
const TPathRow* RowOf(TBlurPath Path) {
  for (const TPathRow& row : Paths)
    if (row.Path == Path) return &row;
  return nullptr;
}

}  // namespace

std::span<const TBlurPath> BlurPaths() { return PathOrder; }

bool BlurPathAvailable(TBlurPath Path) {
  const TPathRow* row = RowOf(Path);
  return row && (!row->Available || row->Available());
}

TBlurPath FastestBlurPath() {
  static const TBlurPath fastest = [] {
    for (TBlurPath path : BlurPaths())
      if (BlurPathAvailable(path)) return path;
    return TBlurPath::Scalar;
  }();
  return fastest;
}

const char* BlurPathName(TBlurPath Path) {
  const TPathRow* row = RowOf(Path);
  return row ? row->Name : "?";
}

TBlurArithmetic BlurPathArithmetic(TBlurPath Path) {
  const TPathRow* row = RowOf(Path);
  return row ? row->Arithmetic : TBlurArithmetic{.Lanes = 1, .Fused = false};
}

const TLaneKernels* LaneKernels(TBlurPath Path) {
  if (!BlurPathAvailable(Path))
    throw Exception(std::string("The ") + BlurPathName(Path) +
                    " blur is not available on this processor");
  const TLaneKernels& lanes = RowOf(Path)->Lanes;
  return lanes.Column ? &lanes : nullptr;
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
