// The vector paths of the blur: each source row is copied once into a buffer
// that repeats its border pixels K times on either side, so the kernels read
// taps without a border test; the column pass runs in strips of lanes over a
// ring of the 2K + 1 rows its taps need. Its kernels sum in floats: the AVX2
// ones with fused steps that are provably the model's wherever a block's window
// allows, and elsewhere, as the SSE2 ones do, with sums that are provably near
// enough to the model's to round to its byte wherever no half lies nearer.
#include <algorithm>
#include <bit>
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

std::uint8_t ModelByte(const float* const* Rows, const double* Weights, int Taps,
                       std::size_t Lane) {
  float acc = 0;
  for (int t = 0; t < Taps; ++t)
    acc = tent_blur_detail::ModelAdd(acc, double(Rows[t][Lane]) * Weights[t]);
  return tent_blur_detail::ModelByte(acc);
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
  // Bytes may alias anything; promised apart, the copy is vectorised.
  const std::uint8_t* __restrict row = Picture.ScanLine(y);
  T* __restrict out = Padded.data();
  for (int m = 0; m < K; ++m, out += 3)
    for (int c = 0; c < 3; ++c) out[c] = T(row[c]);
  for (int x = 0; x < 3 * W; ++x) out[x] = T(row[x]);
  out += 3 * W;
  const std::uint8_t* last = row + 3 * (W - 1);
  for (int m = 0; m < K; ++m, out += 3)
    for (int c = 0; c < 3; ++c) out[c] = T(last[c]);
}

void StoreRow(const float* Sums, int W, std::vector<TFloatPixel>& Row) {
  std::memcpy(Row.data(), Sums, std::size_t(W) * sizeof(TFloatPixel));
}

std::size_t BlocksOf(std::size_t Lanes) { return RoundUp(Lanes, LaneBlock) / LaneBlock; }

void PrepareExtremes(std::size_t Lanes, std::size_t Rows, TBlockExtremes* Extremes) {
  if (!Extremes) return;
  Extremes->Blocks = BlocksOf(Lanes);
  Extremes->Largest = Buffer<std::uint32_t>(Extremes->Blocks * Rows);
  Extremes->SmallestLessOne = Buffer<std::uint32_t>(Extremes->Blocks * Rows);
}

void NoteExtremes(const float* Row, std::size_t Lanes, std::size_t y, TBlockExtremes* Extremes) {
  if (!Extremes) return;
  tent_blur_lanes::BlockExtremesAvx2(Row, Lanes, Extremes->Largest.data() + y * Extremes->Blocks,
                                     Extremes->SmallestLessOne.data() + y * Extremes->Blocks);
}

TBlockExtremes ExtremesOf(const TFloatImage& Work) {
  TBlockExtremes extremes;
  const std::size_t lanes = 3 * Work[0].size();
  PrepareExtremes(lanes, Work.size(), &extremes);
  for (std::size_t y = 0; y < Work.size(); ++y)
    NoteExtremes(reinterpret_cast<const float*>(Work[y].data()), lanes, y, &extremes);
  return extremes;
}

// Row by row: pads the source row as values of type T, has SumLanes add up
// its lanes, stores the sums in the working image and notes their extremes.
template <class T, class TSumLanes>
void PaddedRows(const TBitmap& Picture, int K, TFloatImage& Work, TBlockExtremes* Extremes,
                TSumLanes SumLanes) {
  const int W = Picture.Width(), H = Picture.Height();
  const std::size_t lanes = RoundUp(3 * std::size_t(W), LaneBlock);
  PrepareExtremes(3 * std::size_t(W), std::size_t(H), Extremes);
  std::vector<T> padded = Buffer<T>(lanes + 6 * std::size_t(K));
  std::vector<float> sums = Buffer<float>(lanes);
  for (int y = 0; y < H; ++y) {
    PadRow(Picture, y, K, padded);
    SumLanes(padded.data(), lanes, sums.data());
    StoreRow(sums.data(), W, Work[std::size_t(y)]);
    NoteExtremes(sums.data(), 3 * std::size_t(W), std::size_t(y), Extremes);
  }
}

// Each fused step rounds the exact sum once to a float, which is the model's
// step wherever that sum is exact in a double (RowSumsAreExact).
void FusedRowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work,
                  TBlockExtremes* Extremes) {
  const int K = Kernel.KernelSize;
  const std::vector<float> weights = TapWeights<float>(Kernel);
  PaddedRows<float>(
      Picture, K, Work, Extremes, [&](const float* Padded, std::size_t Lanes, float* Sums) {
        tent_blur_lanes::FusedFloatLanesAvx2(Padded, 3, weights.data(), 2 * K + 1, Lanes, Sums);
      });
}

void DoubleRowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work, TBlurPath Path,
                   TBlockExtremes* Extremes) {
  const int K = Kernel.KernelSize;
  const std::vector<double> weights = TapWeights<double>(Kernel);
  std::vector<const double*> taps(std::size_t(2 * K + 1));
  const TRounding rounding = RowSumsAreExact(Kernel) ? TRounding::ExactSums : TRounding::Checked;
  const auto lanesToFloats = Path == TBlurPath::Avx2 ? tent_blur_lanes::DoubleLanesToFloatsAvx2
                                                     : tent_blur_lanes::DoubleLanesToFloatsSse2;
  PaddedRows<double>(Picture, K, Work, Extremes,
                     [&](const double* Padded, std::size_t Lanes, float* Sums) {
                       for (std::size_t t = 0; t < taps.size(); ++t) taps[t] = Padded + 3 * t;
                       lanesToFloats(taps.data(), weights.data(), 2 * K + 1, Lanes, rounding, Sums);
                     });
}

// Lanes per strip of the column pass: the ring of 2K + 1 rows should stay in
// the first level cache.
std::size_t StripLanes(int K) {
  const std::size_t ringBytes = 32 * 1024;
  const std::size_t fit = ringBytes / (sizeof(float) * std::size_t(2 * K + 1));
  return std::max(LaneBlock, fit / LaneBlock * LaneBlock);
}

// The 2K + 1 rows of the working image that the taps of one output row read,
// for one strip of lanes. In a short last strip the lanes beyond the picture
// hold what an earlier strip left; their sums are dropped.
class TRowRing {
 public:
  TRowRing(const TFloatImage& Work, int K, std::size_t Strip)
      : Work_(Work),
        K_(K),
        Rows_(2 * K + 1),
        Strip_(Strip),
        Values_(Buffer<float>(Rows_ * Strip)),
        Taps_(2 * Rows_) {
    for (std::size_t k = 0; k < Taps_.size(); ++k) Taps_[k] = Values_.data() + k % Rows_ * Strip;
  }

  // Loads the rows around the top of the picture for lanes [First, First + Count).
  void Start(std::size_t First, std::size_t Count) {
    First_ = First;
    Count_ = Count;
    LastUnclean_ = -2 * K_ - 1;
    for (int r = -K_; r <= K_; ++r) Load(r);
  }

  // The rows of output row y's taps, in tap order.
  const float* const* TapsFor(int y) const { return Taps_.data() + std::size_t(y) % Rows_; }

  // Whether all values of those rows are finite and not negative, as the row
  // pass leaves them: the float sums of the vector kernels need that.
  bool Clean(int y) const { return LastUnclean_ < y - K_; }

  // After output row y: its first tap row is no longer needed, the next one is.
  // Each row lies in pages of its own, so the one a few rows on is asked for
  // early, while the sums of the rows between are worked out.
  void Advance(int y) {
    Load(y + K_ + 1);
    constexpr int Ahead = 6;
    if (y + K_ + 1 + Ahead < int(Work_.size())) {
      const auto* bytes =
          reinterpret_cast<const char*>(Work_[std::size_t(y + K_ + 1 + Ahead)].data());
      for (std::size_t b = First_ * sizeof(float); b < (First_ + Count_) * sizeof(float); b += 64)
        __builtin_prefetch(bytes + b);
    }
  }

 private:
  // Row r (outside the picture: its nearest border row) into the slot of r.
  void Load(int r) {
    const int H = int(Work_.size());
    const int source = r < 0 ? 0 : (r >= H ? H - 1 : r);
    const auto* bytes = reinterpret_cast<const unsigned char*>(Work_[std::size_t(source)].data());
    float* slot = Values_.data() + std::size_t(r + K_) % Rows_ * Strip_;
    // Bits at or above those of infinity: a negative value (even -0), an
    // infinity or a NaN. The copy goes through them as it has them at hand.
    std::uint32_t unclean = 0;
    for (std::size_t j = 0; j < Count_; ++j) {
      std::uint32_t value;
      std::memcpy(&value, bytes + (First_ + j) * sizeof(float), sizeof value);
      unclean |= std::uint32_t(value >= 0x7F800000u);
      std::memcpy(slot + j, &value, sizeof value);
    }
    if (unclean) LastUnclean_ = r;
  }

  const TFloatImage& Work_;
  const int K_;
  const std::size_t Rows_, Strip_;
  std::vector<float> Values_;
  std::vector<const float*> Taps_;  // twice round the ring, so any 2K + 1 in a row are in order
  std::size_t First_ = 0, Count_ = 0;
  int LastUnclean_ = 0;  // the last row loaded with a value that is not clean
};

// Per row: Out[y] = Op over In[(y - K) * Stride] to In[(y + K) * Stride], indices clamped to
// the row range as the column pass clamps them. Van Herk's method: the
// extremes from the start and towards the end of each run of 2K + 1 rows meet
// in every window.
template <class TOp>
std::vector<std::uint32_t> WindowExtremes(const std::uint32_t* In, std::size_t Stride, int H, int K,
                                          TOp Op) {
  const std::size_t L = std::size_t(2 * K + 1), n = std::size_t(H) + L - 1;
  std::vector<std::uint32_t> padded(n), fromStart(n), towardsEnd(n), out(n - L + 1);
  for (std::size_t j = 0; j < n; ++j)
    padded[j] = In[std::size_t(std::clamp(int(j) - K, 0, H - 1)) * Stride];
  for (std::size_t j = 0; j < n; ++j)
    fromStart[j] = j % L == 0 ? padded[j] : Op(fromStart[j - 1], padded[j]);
  for (std::size_t j = n; j-- > 0;)
    towardsEnd[j] = j % L == L - 1 || j == n - 1 ? padded[j] : Op(towardsEnd[j + 1], padded[j]);
  for (std::size_t y = 0; y < std::size_t(H); ++y) out[y] = Op(towardsEnd[y], fromStart[y + L - 1]);
  return out;
}

// Which blocks of the strip that starts at block First may take the fused
// float route, in each output row: those whose window of 2K + 1 rows holds
// only finite values that are not negative, with the largest at most Ratio
// times the smallest nonzero one.
std::vector<std::uint8_t> FusedBlocks(const TBlockExtremes& Extremes, std::size_t H, int K,
                                      double Ratio, std::size_t First, std::size_t Blocks) {
  std::vector<std::uint8_t> fused = Buffer<std::uint8_t>(Blocks * H);
  const auto infinity = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity());
  const auto most = [](std::uint32_t a, std::uint32_t c) { return std::max(a, c); };
  const auto least = [](std::uint32_t a, std::uint32_t c) { return std::min(a, c); };
  for (std::size_t b = 0; b < Blocks; ++b) {
    const auto top =
        WindowExtremes(Extremes.Largest.data() + First + b, Extremes.Blocks, int(H), K, most);
    const auto bottom = WindowExtremes(Extremes.SmallestLessOne.data() + First + b, Extremes.Blocks,
                                       int(H), K, least);
    for (std::size_t y = 0; y < H; ++y) {
      if (top[y] >= infinity) continue;  // also a NaN or a negative value
      fused[y * Blocks + b] =
          bottom[y] == std::numeric_limits<std::uint32_t>::max() ||  // nothing but zeros
          double(std::bit_cast<float>(top[y])) <=
              Ratio * double(std::bit_cast<float>(bottom[y] + 1));
    }
  }
  return fused;
}

void VectorColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture,
                      TBlurPath Path, const TBlockExtremes* Extremes) {
  const int W = Picture.Width(), H = Picture.Height(), K = Kernel.KernelSize;
  const std::size_t total = 3 * std::size_t(W), strip = StripLanes(K);
  TRowRing ring(Work, K, strip);
  std::vector<std::uint8_t> bytes = Buffer<std::uint8_t>(strip);
  const std::vector<double> weights = TapWeights<double>(Kernel);
  const std::vector<float> floatWeights = TapWeights<float>(Kernel);
  const bool avx2 = Path == TBlurPath::Avx2;
  const double ratio = FusedColumnRatio(Kernel);
  const float margin = ColumnSumMargin(Kernel);
  TBlockExtremes found;
  if (avx2 && (!Extremes || Extremes->Blocks != BlocksOf(total))) {
    found = ExtremesOf(Work);
    Extremes = &found;
  }
  for (std::size_t first = 0; first < total; first += strip) {
    const std::size_t count = std::min(strip, total - first), blocks = BlocksOf(count);
    const std::size_t lanes = RoundUp(count, LaneBlock);
    std::vector<std::uint8_t> fused;
    if (avx2) fused = FusedBlocks(*Extremes, std::size_t(H), K, ratio, first / LaneBlock, blocks);
    ring.Start(first, count);
    for (int y = 0; y < H; ++y) {
      if (!ring.Clean(y))
        for (std::size_t j = 0; j < count; ++j)
          bytes[j] = tent_blur_lanes::ModelByte(ring.TapsFor(y), weights.data(), 2 * K + 1, j);
      else if (avx2)
        tent_blur_lanes::FloatLanesToBytesAvx2(
            ring.TapsFor(y), floatWeights.data(), weights.data(), 2 * K + 1, lanes, margin,
            fused.data() + std::size_t(y) * blocks, bytes.data());
      else
        tent_blur_lanes::FloatLanesToBytesSse2(ring.TapsFor(y), floatWeights.data(), weights.data(),
                                               2 * K + 1, lanes, margin, bytes.data());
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

// A sum v = a + x * w of the column pass is exact with a 64-bit significand
// when both terms are whole multiples of 2^(E - 63), where 2^E <= v < 2^(E+1);
// the fused float step then rounds v once, as the model does on the store. A
// float f with 2^F <= f < 2^(F+1) is a whole multiple of 2^(F - 23) (a
// subnormal one too). So x * w is a multiple of 2^(X + W - 46), enough when
// E <= X + W + 17, that is when v < 2^(X + W + 18), which v <= 2^16 x w
// ensures as x w < 2^(X + W + 2). Likewise a is enough when E <= A + 40,
// which v <= 2^40 a ensures. A term that is zero is exact anyway. No value is
// negative; with m and M the smallest nonzero and the largest value of the
// window and S the sum of the weights before the tap, a lies between m times
// the smallest of those weights times 1 - 2^-24 (once it is not zero: sums
// only grow, and the first nonzero one is a product rounded once) and
// M S (1 + 2^-15) (at most 199 roundings up by 2^-24 each), and so
// v <= M (S (1 + 2^-15) + w). Both conditions hold at every tap whenever
// M <= Ratio m.
double FusedColumnRatio(const TKernel& Kernel) {
  const int K = Kernel.KernelSize;
  double ratio = std::numeric_limits<double>::infinity(), before = 0,
         smallest = std::numeric_limits<double>::infinity();
  for (int i = -K; i <= K; ++i) {
    const double w = Kernel[i];
    if (!(w > 0)) return 0;
    if (i > -K) {
      const double bound = before * (1 + 0x1p-15) + w;
      ratio = std::min({ratio, 0x1p16 * w / bound, 0x1p40 * smallest * (1 - 0x1p-23) / bound});
    }
    before += w;
    smallest = std::min(smallest, w);
  }
  // The margin covers the rounding of this computation and of the comparison.
  return ratio * (1 - 0x1p-20);
}

// Let S be the exact sum of the products of a lane, all of them finite and not
// negative. The model's sum a rounds T = 2K + 1 times, each time by a relative
// 2^-24 (1 + 2^-39) at most, the 64-bit rounding included, so no product meets
// more than T roundings. In a float sum f none meets more either: in a plain
// one, its own and one for each later addition (the first adds to zero,
// exactly); with fused steps, one per tap. So, as for any recursive sum of
// terms that are not negative, |a - S| and |f - S| are at most g S with
// g = T u / (1 - T u) <= T 2^-24 (1 + 2^-16) for T <= 199, and
// |a - f| <= 2 g S <= T 2^-23 (1 + 2^-15) f. The margin, (T + 1) 2^-22, is
// more than twice that. The half it leaves over covers what the relative
// bounds miss: a float below the normal range may be off by 2^-150 a step,
// which counts only where f is near a half, and the roundings of the test
// itself, whose comparison with 0.5, a float, is exact. Infinite, so that
// every lane is summed by the model, for a weight that is negative or NaN.
float ColumnSumMargin(const TKernel& Kernel) {
  const int K = Kernel.KernelSize;
  for (int i = -K; i <= K; ++i)
    if (!(Kernel[i] >= 0)) return std::numeric_limits<float>::infinity();
  return float(2 * K + 2) * 0x1p-22f;
}

void RowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work, TBlurPath Path,
             TBlockExtremes* Extremes) {
  RequirePath(Path);
  if (Extremes) *Extremes = {};
  if (Picture.Width() == 0 || Picture.Height() == 0) return;
  if (Path == TBlurPath::Scalar) return ScalarRowPass(Picture, Kernel, Work);
  if (Path != TBlurPath::Avx2) Extremes = nullptr;
  if (Path == TBlurPath::Avx2 && RowSumsAreExact(Kernel))
    return FusedRowPass(Picture, Kernel, Work, Extremes);
  DoubleRowPass(Picture, Kernel, Work, Path, Extremes);
}

void ColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture, TBlurPath Path,
                const TBlockExtremes* Extremes) {
  RequirePath(Path);
  if (Picture.Width() == 0 || Picture.Height() == 0) return;
  if (Path == TBlurPath::Scalar) return ScalarColumnPass(Work, Kernel, Picture);
  VectorColumnPass(Work, Kernel, Picture, Path, Extremes);
}

}  // namespace tent_blur_detail
