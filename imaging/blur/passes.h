// The vector passes of the blur: each source row is padded with copies of its
// border pixels, so that lane kernels read taps without a border test, and the
// column pass runs in strips of lanes over a ring of the rows its taps need.
// Which lane kernels they run is the caller's to say.
#pragma once

#include "imaging/blur/kernels/lanes.h"
#include "imaging/blur/model.h"
#include "imaging/blur/times.h"

namespace tent_blur_detail {

// One instruction set's lane kernels (kernels/lanes.h).
struct TLaneKernels {
  // The row pass where RowSumsAreExact holds, one row at a time or
  // PixelRows rows at once from their bytes: a path has one of the two, or
  // neither to take DoubleRow there too.
  tent_blur_lanes::TFusedRowKernel* FusedRow;
  tent_blur_lanes::TPixelRowsKernel* FusedRows;
  int PixelRows;  // at most tent_blur_lanes::MostPixelRows
  // The row pass elsewhere, with doubles.
  tent_blur_lanes::TDoubleRowKernel* DoubleRow;
  // The column pass, from floats to bytes.
  tent_blur_lanes::TColumnKernel* Column;
  // The same for two output rows at once where their rows hold only finite
  // values that are not negative, or null.
  tent_blur_lanes::TColumnPairKernel* ColumnPair;
  // The extremes that show which blocks Column may take fused, or null where
  // Column has no fused route.
  tent_blur_lanes::TExtremesKernel* Extremes;
};

void VectorRowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work,
                   const TLaneKernels& Lanes);
void VectorColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture,
                      const TLaneKernels& Lanes);

// Both passes, through Work, which has the picture's size. The row pass notes
// the extremes of the rows it writes, so that the column pass need not look
// for them again. Lap marks the end of each pass.
void VectorPasses(TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work,
                  const TLaneKernels& Lanes, TLap& Lap);

}  // namespace tent_blur_detail
