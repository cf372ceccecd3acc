// What the lane kernels call back for the rare lanes they cannot finish on
// their own: the model's steps, defined beside the model (blur/model.cpp) and
// compiled for every processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tent_blur_lanes {

// The rare step of a Checked lane: Acc[i] holds the accumulators before tap
// Weight was added; on return they hold the model's results of that step.
void RedoStep(double* Acc, const double* X, double Weight, std::size_t Count);

// The byte of the column pass for one lane, the model's steps one by one.
std::uint8_t ModelColumnByte(const float* const* Rows, const double* Weights, int Taps,
                             std::size_t Lane);

namespace {  // groups.h says why

// Out[Lane + j] = ModelColumnByte for each bit j set in Near: the lanes whose
// float sums lay too near a half to round as the model's do.
template <class TBits>
[[gnu::always_inline]] inline void ModelBytesFor(TBits Near, const float* const* Rows,
                                                 const double* Weights, int Taps, std::size_t Lane,
                                                 std::uint8_t* Out) {
  for (; Near; Near &= Near - 1) {
    const std::size_t j =
        Lane + std::size_t(sizeof(TBits) > sizeof(unsigned) ? __builtin_ctzll(Near)
                                                            : __builtin_ctz(unsigned(Near)));
    Out[j] = ModelColumnByte(Rows, Weights, Taps, j);
  }
}

}  // namespace

}  // namespace tent_blur_lanes
