// The ways to run the blur's passes, open to the tests and the benchmarks. All
// give the same results: the scalar path follows the model step by step with
// the border test at every tap; the vector paths run the vector passes with the
// lane kernels of an instruction set.
#pragma once

#include <span>

#include "imaging/blur/model.h"
#include "imaging/blur/passes.h"
#include "imaging/blur/times.h"

namespace tent_blur_detail {

using tent_blur_lanes::TBlurPath;

// Every path of this build, the fastest first, as dispatch.cpp's table lists
// them: the blur takes the first that the processor has, the tests try each,
// the benchmarks time each.
std::span<const TBlurPath> BlurPaths();

bool BlurPathAvailable(TBlurPath Path);    // on this processor, in this build
TBlurPath FastestBlurPath();               // the first of BlurPaths available
const char* BlurPathName(TBlurPath Path);  // "scalar", "SSE2", "AVX", "AVX2", "AVX-512"

// What a path's sums are built on, for the benchmark of the processor's peak:
// floats a register (1: scalar doubles), and whether a step is one fused
// multiply-add or a multiply and an add.
struct TBlurArithmetic {
  int Lanes;
  bool Fused;
};
TBlurArithmetic BlurPathArithmetic(TBlurPath Path);

// The lane kernels of a vector path; null for the scalar path. A path the
// processor lacks raises Exception, here and in the functions below.
const TLaneKernels* LaneKernels(TBlurPath Path);

void RowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work, TBlurPath Path);
void ColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture, TBlurPath Path);

// BlurBitmap on the given path, with the time of each part added to Times
// where given.
void BlurBitmap(TBitmap& Bitmap, float Radius, TBlurPath Path, TBlurTimes* Times = nullptr);

}  // namespace tent_blur_detail
