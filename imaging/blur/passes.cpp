// The vector passes. The column pass's kernels sum in floats: with fused steps
// that are provably the model's wherever a block's window allows, and
// elsewhere with sums that are provably near enough to the model's to round to
// its byte wherever no half lies nearer (bounds.h).
#include "imaging/blur/passes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "imaging/blur/bounds.h"
#include "imaging/blur/kernels/callbacks.h"
#include "platform/exceptions.h"

namespace tent_blur_detail {

// The kernels size their tables of weights by it.
static_assert(tent_blur_lanes::MostTaps == 2 * (MaxKernelSize - 1) + 1);

namespace {

using tent_blur_lanes::LaneBlock;
using tent_blur_lanes::TKernelPlan;

static_assert(sizeof(TFloatPixel) == 3 * sizeof(float));

std::size_t RoundUp(std::size_t n, std::size_t Block) { return (n + Block - 1) / Block * Block; }

template <class T>
std::vector<T> Buffer(std::size_t Size) {
  try {
    return std::vector<T>(Size);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory: no room for the blur's row buffers");
  }
}

// The first float of Values that lies on an Alignment boundary; Values has
// Alignment / sizeof(float) floats more than it needs for that.
float* AlignedStart(std::vector<float>& Values, std::size_t Alignment) {
  const auto misalignment = reinterpret_cast<std::uintptr_t>(Values.data()) % Alignment;
  return Values.data() + (misalignment ? (Alignment - misalignment) / sizeof(float) : 0);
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

void StoreRow(const float* Sums, int W, std::span<TFloatPixel> Row) {
  std::memcpy(Row.data(), Sums, std::size_t(W) * sizeof(TFloatPixel));
}

// What the column pass needs to know of the working image to choose its
// route: for each of its Rows rows y and each block b of LaneBlock lanes, at
// [y * Blocks + b], the bits of the largest value and of the smallest nonzero
// value less one, as TLaneKernels::Extremes gives them. Made for one working
// image and handed on only with it.
struct TBlockExtremes {
  std::size_t Rows = 0, Blocks = 0;
  std::vector<std::uint32_t> Largest, SmallestLessOne;
};

std::size_t BlocksOf(std::size_t Lanes) { return RoundUp(Lanes, LaneBlock) / LaneBlock; }

TBlockExtremes ExtremesFor(std::size_t Lanes, std::size_t Rows) {
  TBlockExtremes extremes;
  extremes.Rows = Rows;
  extremes.Blocks = BlocksOf(Lanes);
  extremes.Largest = Buffer<std::uint32_t>(extremes.Blocks * Rows);
  extremes.SmallestLessOne = Buffer<std::uint32_t>(extremes.Blocks * Rows);
  return extremes;
}

// Notes the extremes of row y, where Extremes is given.
void NoteExtremes(const TLaneKernels& Lanes, const float* Row, std::size_t Count, std::size_t y,
                  TBlockExtremes* Extremes) {
  if (!Extremes) return;
  Lanes.Extremes(Row, Count, Extremes->Largest.data() + y * Extremes->Blocks,
                 Extremes->SmallestLessOne.data() + y * Extremes->Blocks);
}

TBlockExtremes ExtremesOf(const TFloatImage& Work, const TLaneKernels& Lanes) {
  const std::size_t count = 3 * Work[0].size();
  TBlockExtremes extremes = ExtremesFor(count, Work.size());
  for (std::size_t y = 0; y < Work.size(); ++y)
    NoteExtremes(Lanes, reinterpret_cast<const float*>(Work[y].data()), count, y, &extremes);
  return extremes;
}

// Row by row: pads the source row as values of type T, has SumLanes add up
// its lanes, stores the sums in the working image and notes their extremes.
template <class T, class TSumLanes>
void PaddedRows(const TBitmap& Picture, int K, TFloatImage& Work, const TLaneKernels& Lanes,
                TBlockExtremes* Extremes, TSumLanes SumLanes) {
  const int W = Picture.Width(), H = Picture.Height();
  const std::size_t lanes = RoundUp(3 * std::size_t(W), LaneBlock);
  std::vector<T> padded = Buffer<T>(lanes + 6 * std::size_t(K));
  std::vector<float> sums = Buffer<float>(lanes);
  for (int y = 0; y < H; ++y) {
    PadRow(Picture, y, K, padded);
    SumLanes(padded.data(), lanes, sums.data());
    StoreRow(sums.data(), W, Work[std::size_t(y)]);
    NoteExtremes(Lanes, sums.data(), 3 * std::size_t(W), std::size_t(y), Extremes);
  }
}

// Each fused step rounds the exact sum once to a float, which is the model's
// step wherever that sum is exact in a double (RowSumsAreExact).
void FusedRowPass(const TBitmap& Picture, const TKernelPlan& Plan, TFloatImage& Work,
                  const TLaneKernels& Lanes, TBlockExtremes* Extremes) {
  const int K = Plan.Taps / 2;
  // As many floats as a padded row.
  std::vector<float> scratch =
      Buffer<float>(RoundUp(3 * std::size_t(Picture.Width()), LaneBlock) + 6 * std::size_t(K));
  PaddedRows<float>(Picture, K, Work, Lanes, Extremes,
                    [&](const float* Padded, std::size_t Count, float* Sums) {
                      Lanes.FusedRow(Padded, 3, Plan, Count, scratch.data(), Sums);
                    });
}

// A block of rows at a time, their sums straight into the working image,
// whose rows have room for whole vectors (each starts on a cache line).
void FusedPixelRowsPass(const TBitmap& Picture, const TKernelPlan& Plan, TFloatImage& Work,
                        const TLaneKernels& Lanes, TBlockExtremes* Extremes) {
  const int W = Picture.Width(), H = Picture.Height(), PixelRows = Lanes.PixelRows;
  constexpr std::size_t line = 64;
  std::vector<float> scratch = Buffer<float>(
      tent_blur_lanes::PixelRowsScratch(PixelRows, W, Plan.Taps) + line / sizeof(float));
  float* const aligned = AlignedStart(scratch, line);
  // The sums of the rows past the last, which the last block may have.
  std::vector<float> spare = Buffer<float>(RoundUp(3 * std::size_t(W), 8));
  const std::uint8_t* const pixels = Picture.ScanLine(0);
  const std::size_t stride = Picture.Stride();
  for (int y = 0; y < H; y += PixelRows) {
    const std::uint8_t* rows[tent_blur_lanes::MostPixelRows];
    float* out[tent_blur_lanes::MostPixelRows];
    for (int r = 0; r < PixelRows; ++r) {
      rows[r] = pixels + std::size_t(std::min(y + r, H - 1)) * stride;
      out[r] = y + r < H ? reinterpret_cast<float*>(Work[std::size_t(y + r)].data()) : spare.data();
    }
    Lanes.FusedRows(rows, W, Plan, aligned, out);
    for (int r = 0; r < PixelRows && y + r < H; ++r)
      NoteExtremes(Lanes, out[r], 3 * std::size_t(W), std::size_t(y + r), Extremes);
  }
}

void DoubleRowPass(const TBitmap& Picture, const TKernelPlan& Plan, TFloatImage& Work,
                   const TLaneKernels& Lanes, TBlockExtremes* Extremes) {
  const int K = Plan.Taps / 2;
  std::vector<const double*> taps(std::size_t(Plan.Taps));
  PaddedRows<double>(Picture, K, Work, Lanes, Extremes,
                     [&](const double* Padded, std::size_t Count, float* Sums) {
                       for (std::size_t t = 0; t < taps.size(); ++t) taps[t] = Padded + 3 * t;
                       Lanes.DoubleRow(taps.data(), Plan, Count, Sums);
                     });
}

// Extremes null: none are noted.
void RowPassNoting(const TBitmap& Picture, const TKernelPlan& Plan, TFloatImage& Work,
                   const TLaneKernels& Lanes, TBlockExtremes* Extremes) {
  if (Plan.RowSumsAreExact && Lanes.FusedRows)
    FusedPixelRowsPass(Picture, Plan, Work, Lanes, Extremes);
  else if (Plan.RowSumsAreExact && Lanes.FusedRow)
    FusedRowPass(Picture, Plan, Work, Lanes, Extremes);
  else
    DoubleRowPass(Picture, Plan, Work, Lanes, Extremes);
}

// Lanes per strip of the column pass: the ring of 2K + 1 rows should stay in
// the first level cache.
std::size_t StripLanes(int K) {
  const std::size_t ringBytes = 32 * 1024;
  const std::size_t fit = ringBytes / (sizeof(float) * std::size_t(2 * K + 1));
  return std::max(LaneBlock, fit / LaneBlock * LaneBlock);
}

// The 2K + 1 rows of the working image that the taps of one output row read,
// and the one after them, which the next output row reads too, for one strip
// of lanes. In a short last strip the lanes beyond the picture
// hold what an earlier strip left; their sums are dropped.
class TRowRing {
 public:
  // Extremes, where given, are those of Work: they tell which rows hold only
  // finite values that are not negative without a look at their values.
  TRowRing(const TFloatImage& Work, const TBlockExtremes* Extremes, int K, std::size_t Strip)
      : Work_(Work),
        Extremes_(Extremes),
        K_(K),
        Rows_(2 * K + 2),
        Pitch_(Strip + LineFloats),
        Values_(Buffer<float>(Rows_ * Pitch_ + LineFloats)),
        Taps_(2 * Rows_) {
    // Each slot starts on a cache line, and the slots lie an odd number of
    // lines apart, so that they spread over all sets of the first-level cache
    // instead of crowding into an eighth of them.
    Slots_ = AlignedStart(Values_, 64);
    for (std::size_t k = 0; k < Taps_.size(); ++k) Taps_[k] = Slots_ + k % Rows_ * Pitch_;
  }

  // Loads the rows around the top of the picture for lanes [First, First + Count).
  void Start(std::size_t First, std::size_t Count) {
    First_ = First;
    Count_ = Count;
    LastOther_ = -2 * K_ - 1;
    for (int r = -K_; r <= K_; ++r) Load(r);
  }

  // The rows of output row y's taps, in tap order, and after them those of
  // row y + 1's last tap once Advance(y) has loaded it.
  const float* const* TapsFor(int y) const { return Taps_.data() + std::size_t(y) % Rows_; }

  // Whether all values of those rows are finite and not negative, as the row
  // pass leaves them: the float sums of the vector kernels need that. Once
  // Advance(y) has run, the row it loaded counts too.
  bool FiniteNotNegative(int y) const { return LastOther_ < y - K_; }

  // Loads row y + K + 1, the last tap row of output row y + 1, over row
  // y - K - 1, which no output row from y on reads. Each row lies in pages
  // of its own, so the one a few rows on is prefetched while the sums of the
  // rows between are worked out.
  void Advance(int y) {
    Load(y + K_ + 1);
    constexpr int Ahead = 12;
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
    const std::size_t source = std::size_t(std::clamp(r, 0, H - 1));
    const auto* bytes = reinterpret_cast<const unsigned char*>(Work_[source].data());
    float* slot = Slots_ + std::size_t(r + K_) % Rows_ * Pitch_;
    // Bits at or above those of infinity: a negative value (even -0), an
    // infinity or a NaN.
    constexpr std::uint32_t infinity = 0x7F800000u;
    std::uint32_t other = 0;
    if (Extremes_) {
      std::memcpy(slot, bytes + First_ * sizeof(float), Count_ * sizeof(float));
      const std::uint32_t* largest = Extremes_->Largest.data() + source * Extremes_->Blocks;
      for (std::size_t b = First_ / LaneBlock; b < BlocksOf(First_ + Count_); ++b)
        other |= std::uint32_t(largest[b] >= infinity);
    } else {
      // The copy goes through the values as it has them at hand.
      for (std::size_t j = 0; j < Count_; ++j) {
        std::uint32_t value;
        std::memcpy(&value, bytes + (First_ + j) * sizeof(float), sizeof value);
        other |= std::uint32_t(value >= infinity);
        std::memcpy(slot + j, &value, sizeof value);
      }
    }
    if (other) LastOther_ = r;
  }

  const TFloatImage& Work_;
  const TBlockExtremes* const Extremes_;
  const int K_;
  static constexpr std::size_t LineFloats = 64 / sizeof(float);
  const std::size_t Rows_, Pitch_;  // Pitch_: floats from a slot to the next
  std::vector<float> Values_;
  float* Slots_;
  std::vector<const float*> Taps_;  // twice round the ring, so any 2K + 1 in a row are in order
  std::size_t First_ = 0, Count_ = 0;
  int LastOther_ = 0;  // the last row loaded with a negative or not finite value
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
  for (std::size_t start = 0; start < n; start += L) {
    const std::size_t end = std::min(start + L, n);
    fromStart[start] = padded[start];
    for (std::size_t j = start + 1; j < end; ++j) fromStart[j] = Op(fromStart[j - 1], padded[j]);
    towardsEnd[end - 1] = padded[end - 1];
    for (std::size_t j = end - 1; j-- > start;) towardsEnd[j] = Op(towardsEnd[j + 1], padded[j]);
  }
  for (std::size_t y = 0; y < std::size_t(H); ++y) out[y] = Op(towardsEnd[y], fromStart[y + L - 1]);
  return out;
}

// Which blocks of the strip that starts at block First may take the fused
// float route, in each output row: those whose window of 2K + 1 rows holds
// only finite values that are not negative, with the largest at most Ratio
// times the smallest nonzero one.
std::vector<std::uint8_t> FusedBlocks(const TBlockExtremes& Extremes, int K, double Ratio,
                                      std::size_t First, std::size_t Blocks) {
  const std::size_t H = Extremes.Rows;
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

// Extremes: those of Work, where Lanes has a fused route; otherwise unused.
void ColumnPassWith(const TFloatImage& Work, const TKernelPlan& Plan, TBitmap& Picture,
                    const TLaneKernels& Lanes, const TBlockExtremes& Extremes) {
  const int W = Picture.Width(), H = Picture.Height(), K = Plan.Taps / 2;
  const std::size_t total = 3 * std::size_t(W), strip = StripLanes(K);
  TRowRing ring(Work, Lanes.Extremes ? &Extremes : nullptr, K, strip);
  std::vector<std::uint8_t> bytes = Buffer<std::uint8_t>(2 * strip);
  // Taken once: the store behind a bitmap is out of line, too slow a call
  // for every row of every strip and every line prefetched.
  std::uint8_t* const pixels = Picture.ScanLine(0);
  const std::size_t stride = Picture.Stride();
  for (std::size_t first = 0; first < total; first += strip) {
    const std::size_t count = std::min(strip, total - first), blocks = BlocksOf(count);
    const std::size_t lanes = RoundUp(count, LaneBlock);
    std::vector<std::uint8_t> fused;
    if (Lanes.Extremes)
      fused = FusedBlocks(Extremes, K, Plan.FusedColumnRatio, first / LaneBlock, blocks);
    ring.Start(first, count);
    const auto fusedOf = [&](int y) {
      return fused.empty() ? nullptr : fused.data() + std::size_t(y) * blocks;
    };
    for (int y = 0; y < H;) {
      // Two rows at once where the kernels can: each row of the ring loaded
      // then serves both.
      const int n = Lanes.ColumnPair && y + 1 < H ? 2 : 1;
      if (n == 2) ring.Advance(y);
      // The kernels store whole blocks: straight into the picture where the
      // strip is made of them, so that the stores there overlap the sums.
      std::uint8_t* row[2];
      std::uint8_t* out[2];
      for (int i = 0; i < n; ++i) {
        row[i] = pixels + std::size_t(y + i) * stride + first;
        out[i] = count == lanes ? row[i] : bytes.data() + std::size_t(i) * strip;
      }
      if (n == 2 && ring.FiniteNotNegative(y)) {
        const std::uint8_t* const pairFused[2] = {fusedOf(y), fusedOf(y + 1)};
        Lanes.ColumnPair(ring.TapsFor(y), Plan, lanes, pairFused, out);
      } else {
        for (int i = 0; i < n; ++i) {
          const float* const* taps = ring.TapsFor(y + i);
          if (!ring.FiniteNotNegative(y + i))
            for (std::size_t j = 0; j < count; ++j)
              out[i][j] = tent_blur_lanes::ModelColumnByte(taps, Plan.Weights, Plan.Taps, j);
          else
            Lanes.Column(taps, Plan, lanes, fusedOf(y + i), out[i]);
        }
      }
      for (int i = 0; i < n; ++i) {
        if (out[i] != row[i]) std::memcpy(row[i], out[i], count);
        // The bytes of a picture row a few rows on are prefetched ahead of
        // their stores, as the ring prefetches its rows.
        if (y + i + 8 < H)
          for (std::size_t b = 0; b < count; b += 64)
            __builtin_prefetch(row[i] + 8 * stride + b, 1);
      }
      ring.Advance(y + n - 1);
      y += n;
    }
  }
}

bool Empty(const TBitmap& Picture) { return Picture.Width() == 0 || Picture.Height() == 0; }

}  // namespace

void VectorRowPass(const TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work,
                   const TLaneKernels& Lanes) {
  if (!Empty(Picture)) RowPassNoting(Picture, MakePlan(Kernel), Work, Lanes, nullptr);
}

void VectorColumnPass(const TFloatImage& Work, const TKernel& Kernel, TBitmap& Picture,
                      const TLaneKernels& Lanes) {
  if (Empty(Picture)) return;
  ColumnPassWith(Work, MakePlan(Kernel), Picture, Lanes,
                 Lanes.Extremes ? ExtremesOf(Work, Lanes) : TBlockExtremes{});
}

void VectorPasses(TBitmap& Picture, const TKernel& Kernel, TFloatImage& Work,
                  const TLaneKernels& Lanes, TLap& Lap) {
  if (Empty(Picture)) return;
  TBlockExtremes extremes;
  if (Lanes.Extremes) extremes = ExtremesFor(3 * std::size_t(Picture.Width()), Work.size());
  const TKernelPlan plan = MakePlan(Kernel);
  RowPassNoting(Picture, plan, Work, Lanes, Lanes.Extremes ? &extremes : nullptr);
  Lap(&TBlurTimes::RowPass);
  ColumnPassWith(Work, plan, Picture, Lanes, extremes);
  Lap(&TBlurTimes::ColumnPass);
}

}  // namespace tent_blur_detail
