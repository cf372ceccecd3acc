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

}  // namespace tent_blur_lanes
