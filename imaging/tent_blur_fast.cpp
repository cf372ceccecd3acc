// The vector paths of the blur: each source row is copied once into a buffer
// that repeats its border pixels K times on either side, so the kernels read
// taps without a border test; the column pass runs in strips of lanes over a
// ring of the 2K + 1 rows its taps need, converted once to doubles.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "imaging/tent_blur_detail.h"
#include "imaging/tent_blur_lanes.h"
#include "platform/exceptions.h"

namespace tent_blur_lanes {

void RedoStep(double* Acc, const double* X, double Weight, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i)
    Acc[i] = tent_blur_detail::ModelAdd(float(Acc[i]), X[i] * Weight);
}

}  // namespace tent_blur_lanes

namespace tent_blur_detail {

namespace {

using tent_blur_lanes::LaneBlock;
using tent_blur_lanes::TRounding;

static_assert(sizeof(TFloatPixel) == 3 * sizeof(float));

std::size_t RoundUp(std::size_t n, std::size_t Block) { return (n + Block - 1) / Block * Block; }

bool HasSse2() {
#if defined(__SSE2__)
  return true;
#else
  return false;
#endif
}

bool HasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  // The library's check includes the operating system saving the wide registers.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
#else
  return false;
#endif
}

void RequirePath(TBlurPath Path) {
  if (!BlurPathAvailable(Path))
    throw Exception(std::string("The ") + BlurPathName(Path) +
                    " blur is not available on this processor");
}

template <class T>
std::vector<T> Buffer(std::size_t Size) {
  try {
    return std::vector<T>(Size);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory: no room for the blur's row buffers");
  }
}

// Weights in tap order, t = i + K.
template <class T>
std::vector<T> TapWeights(const TKernel& Kernel) {
  const int K = Kernel.KernelSize;
  std::vector<T> w(std::size_t(2 * K + 1));
  for (int i = -K; i <= K; ++i) w[std::size_t(i + K)] = Kernel[i];
  return w;
}

// Source row y with K copies of its border pixels on either side. What lies
// beyond stays as it was allocated (zero): only lanes that are dropped read it.
template <class T>
void PadRow(const TBitmap& Picture, int y, int K, std::vector<T>& Padded) {
  const int W = Picture.Width();
  const std::uint8_t* row = Picture.ScanLine(y);
  T* out = Padded.data();
  for (int m = 0; m < K; ++m, out += 3)
    for (int c = 0; c < 3; ++c) out[c] = T(row[c]);
  for (int x = 0; x < 3 * W; ++x) *out++ = T(row[x]);
  const std::uint8_t* last = row + 3 * (W - 1);
  for (int m = 0; m < K; ++m, out += 3)
    for (int c = 0; c < 3; ++c) out[c] = T(last[c]);
}

void StoreRow(const float* Sums, int W, std::vector<TFloatPixel>& Row) {
  std::memcpy(Row.data(), Sums, std::size_t(W) * sizeof(TFloatPixel));
}

// Each fused step rounds the exact sum once to a float, which is the model's
// step wherever that sum is exact in a double (RowSumsAreExact).
void FusedRowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work) {
  const int W = Picture.Width(), H = Picture.Height(), K = Kernel.KernelSize;
  const std::size_t lanes = RoundUp(3 * std::size_t(W), LaneBlock);
  std::vector<float> padded = Buffer<float>(lanes + 6 * std::size_t(K));
  std::vector<float> sums = Buffer<float>(lanes);
  const std::vector<float> weights = TapWeights<float>(Kernel);
  for (int y = 0; y < H; ++y) {
    PadRow(Picture, y, K, padded);
    tent_blur_lanes::FusedFloatLanesAvx2(padded.data(), 3, weights.data(), 2 * K + 1, lanes,
                                         sums.data());
    StoreRow(sums.data(), W, Work[std::size_t(y)]);
  }
}

void DoubleRowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work,
                   TBlurPath Path) {
  const int W = Picture.Width(), H = Picture.Height(), K = Kernel.KernelSize;
  const std::size_t lanes = RoundUp(3 * std::size_t(W), LaneBlock);
  std::vector<double> padded = Buffer<double>(lanes + 6 * std::size_t(K));
  std::vector<float> sums = Buffer<float>(lanes);
  const std::vector<double> weights = TapWeights<double>(Kernel);
  std::vector<const double*> taps(std::size_t(2 * K + 1));
  for (std::size_t t = 0; t < taps.size(); ++t) taps[t] = padded.data() + 3 * t;
  const TRounding rounding = RowSumsAreExact(Kernel) ? TRounding::ExactSums : TRounding::Checked;
  const auto lanesToFloats = Path == TBlurPath::Avx2 ? tent_blur_lanes::DoubleLanesToFloatsAvx2
                                                     : tent_blur_lanes::DoubleLanesToFloatsSse2;
  for (int y = 0; y < H; ++y) {
    PadRow(Picture, y, K, padded);
    lanesToFloats(taps.data(), weights.data(), 2 * K + 1, lanes, rounding, sums.data());
    StoreRow(sums.data(), W, Work[std::size_t(y)]);
  }
}

// Lanes per strip of the column pass: the ring of 2K + 1 rows should stay in
// the first or second level cache.
std::size_t StripLanes(int K) {
  const std::size_t ringBytes = 32 * 1024;
  const std::size_t fit = ringBytes / (sizeof(double) * std::size_t(2 * K + 1));
  return std::max(LaneBlock, fit / LaneBlock * LaneBlock);
}

class TRowRing {
 public:
  TRowRing(const TFloatImage& Work, int K, std::size_t Strip)
      : Work_(Work),
        K_(K),
        Rows_(2 * K + 1),
        Strip_(Strip),
        Values_(Buffer<double>(Rows_ * Strip)),
        Staging_(Buffer<float>(Strip)),
        Taps_(2 * Rows_) {
    for (std::size_t k = 0; k < Taps_.size(); ++k) Taps_[k] = Values_.data() + k % Rows_ * Strip;
  }

  // Loads the rows around the top of the picture for lanes [First, First + Count).
  void Start(std::size_t First, std::size_t Count) {
    First_ = First;
    Count_ = Count;
    for (int r = -K_; r <= K_; ++r) Load(r);
  }

  // The rows of output row y's taps, in tap order.
  const double* const* TapsFor(int y) const { return Taps_.data() + std::size_t(y) % Rows_; }

  // After output row y: its first tap row is no longer needed, the next one is.
  void Advance(int y) { Load(y + K_ + 1); }

 private:
  // Row r (outside the picture: its nearest border row) into the slot of r.
  void Load(int r) {
    const int H = int(Work_.size());
    const int source = r < 0 ? 0 : (r >= H ? H - 1 : r);
    const auto* bytes = reinterpret_cast<const unsigned char*>(Work_[std::size_t(source)].data());
    std::memcpy(Staging_.data(), bytes + First_ * sizeof(float), Count_ * sizeof(float));
    double* slot = Values_.data() + std::size_t(r + K_) % Rows_ * Strip_;
    for (std::size_t j = 0; j < Count_; ++j) slot[j] = Staging_[j];
  }

  const TFloatImage& Work_;
  const int K_;
  const std::size_t Rows_, Strip_;
  std::vector<double> Values_;
  std::vector<float> Staging_;
  std::vector<const double*> Taps_;  // twice round the ring, so any 2K + 1 in a row are in order
  std::size_t First_ = 0, Count_ = 0;
};

void VectorColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture,
                      TBlurPath Path) {
  const int W = Picture.Width(), H = Picture.Height(), K = Kernel.KernelSize;
  const std::size_t total = 3 * std::size_t(W), strip = StripLanes(K);
  TRowRing ring(Work, K, strip);
  std::vector<std::uint8_t> bytes = Buffer<std::uint8_t>(strip);
  const std::vector<double> weights = TapWeights<double>(Kernel);
  const auto lanesToBytes = Path == TBlurPath::Avx2 ? tent_blur_lanes::DoubleLanesToBytesAvx2
                                                    : tent_blur_lanes::DoubleLanesToBytesSse2;
  for (std::size_t first = 0; first < total; first += strip) {
    const std::size_t count = std::min(strip, total - first);
    ring.Start(first, count);
    for (int y = 0; y < H; ++y) {
      lanesToBytes(ring.TapsFor(y), weights.data(), 2 * K + 1, RoundUp(count, LaneBlock),
                   TRounding::Checked, bytes.data());
      std::memcpy(Picture.ScanLine(y) + first, bytes.data(), count);
      ring.Advance(y);
    }
  }
}

}  // namespace

bool BlurPathAvailable(TBlurPath Path) {
  switch (Path) {
    case TBlurPath::Scalar: return true;
    case TBlurPath::Sse2: return HasSse2();
    case TBlurPath::Avx2: return HasSse2() && HasAvx2();
  }
  return false;
}

TBlurPath FastestBlurPath() {
  static const TBlurPath fastest = BlurPathAvailable(TBlurPath::Avx2)   ? TBlurPath::Avx2
                                   : BlurPathAvailable(TBlurPath::Sse2) ? TBlurPath::Sse2
                                                                        : TBlurPath::Scalar;
  return fastest;
}

const char* BlurPathName(TBlurPath Path) {
  switch (Path) {
    case TBlurPath::Scalar: return "scalar";
    case TBlurPath::Sse2: return "SSE2";
    case TBlurPath::Avx2: return "AVX2";
  }
  return "?";
}

// All products are whole multiples of the smallest last-place unit q of any
// weight (the bytes are whole numbers), so every accumulator is too: a float
// rounding of a multiple of q either keeps it or rounds to a coarser unit. Sums
// stay below 256 times the weights' total (each step's rounding adds a relative
// 2^-23 at most, over at most 199 steps). A multiple of q below 2^53 q is a
// double; the margin of two covers the rounding growth many times over.
bool RowSumsAreExact(const TKernel& Kernel) {
  const int K = Kernel.KernelSize;
  double total = 0;
  int smallestUnit = INT_MAX;
  for (int i = -K; i <= K; ++i) {
    const float w = Kernel[i];
    if (!(w >= std::numeric_limits<float>::min())) return false;
    total += w;
    smallestUnit = std::min(smallestUnit, std::ilogb(w) - 23);
  }
  return 512 * total <= std::ldexp(1.0, smallestUnit + 53);
}

void RowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work, TBlurPath Path) {
  RequirePath(Path);
  if (Picture.Width() == 0 || Picture.Height() == 0) return;
  if (Path == TBlurPath::Scalar) return ScalarRowPass(Picture, Kernel, Work);
  if (Path == TBlurPath::Avx2 && RowSumsAreExact(Kernel))
    return FusedRowPass(Picture, Kernel, Work);
  DoubleRowPass(Picture, Kernel, Work, Path);
}

void ColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture, TBlurPath Path) {
  RequirePath(Path);
  if (Picture.Width() == 0 || Picture.Height() == 0) return;
  if (Path == TBlurPath::Scalar) return ScalarColumnPass(Work, Kernel, Picture);
  VectorColumnPass(Work, Kernel, Picture, Path);
}

}  // namespace tent_blur_detail
