// Where the time of one blur goes, for the benchmarks: each part of BlurBitmap
// on a path, measured where it is given somewhere to go.
#pragma once

#include <chrono>

namespace tent_blur_detail {

struct TBlurTimes {       // seconds
  double Conversion = 0;  // to 24 bits per pixel
  double Allocation = 0;  // the kernel and the working image, made and released
  double RowPass = 0, ColumnPass = 0;
};

// Adds the time since the last lap to one part; does nothing without Times.
class TLap {
 public:
  explicit TLap(TBlurTimes* Times) : Times_(Times) {
    if (Times_) Last_ = std::chrono::steady_clock::now();
  }
  void operator()(double TBlurTimes::*Part) {
    if (!Times_) return;
    const auto now = std::chrono::steady_clock::now();
    Times_->*Part += std::chrono::duration<double>(now - Last_).count();
    Last_ = now;
  }

 private:
  TBlurTimes* Times_;
  std::chrono::steady_clock::time_point Last_;
};

}  // namespace tent_blur_detail
