/*
 * Averages one plane over a grid of area cells in two passes. For each cell row j, the plane rows
 * under it are added column by column into acc with their vertical weights. Then each cell's run
 * of acc is multiplied by the horizontal weights and divided by the product of both totals. Rows
 * weighing a whole pixel are first summed into the narrow pending buffer four at a time and
 * multiplied by full once per flush, while partly covered rows are weighted directly. Both buffers
 * span only the plane columns planeBegin..planeEnd of xs, times channels, and are reused for every
 * cell row.
 */
#include "platform/image/PlaneAverage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Rows that lie wholly inside a cell are first summed without weights into a narrow
// buffer (Pending), which is what makes the pass fast; the at most two partly covered
// rows of a cell are multiplied in directly. Pending must not overflow: 257 rows of
// 8-bit samples fit 16 bits, and 16-bit samples sum in 32 bits.
template <typename Sample>
struct Narrow;
template <>
struct Narrow<std::uint8_t> {
  using Pending = std::uint16_t;
  // 257 * 255 = 65535 and 65537 * 65535 = 2^32 - 1, so these are the most unweighted rows whose
  // sum still fits Pending.
  static constexpr int kMaxPending = 257;
};
template <>
struct Narrow<std::uint16_t> {
  using Pending = std::uint32_t;
  static constexpr int kMaxPending = 65537;
};

// Adds up to four rows at once: one pass over the pending buffer for four source rows.
template <typename Sample>
void addRows(typename Narrow<Sample>::Pending* __restrict pending, const Sample* const* rows,
             int n, int len) {
  using Pending = typename Narrow<Sample>::Pending;
  const Sample* __restrict r0 = rows[0];
  // Unused slots alias row 0 so that every pointer is valid, and the switch reads only the first n
  // of them.
  const Sample* __restrict r1 = rows[n > 1 ? 1 : 0];
  const Sample* __restrict r2 = rows[n > 2 ? 2 : 0];
  const Sample* __restrict r3 = rows[n > 3 ? 3 : 0];
  switch (n) {
    case 4:
      for (int x = 0; x < len; ++x)
        pending[x] = Pending(pending[x] + Pending(r0[x]) + Pending(r1[x]) + Pending(r2[x]) +
                             Pending(r3[x]));
      break;
    case 3:
      for (int x = 0; x < len; ++x)
        pending[x] = Pending(pending[x] + Pending(r0[x]) + Pending(r1[x]) + Pending(r2[x]));
      break;
    case 2:
      for (int x = 0; x < len; ++x)
        pending[x] = Pending(pending[x] + Pending(r0[x]) + Pending(r1[x]));
      break;
    default:
      for (int x = 0; x < len; ++x) pending[x] = Pending(pending[x] + Pending(r0[x]));
  }
}

template <typename Sample>
void addWeightedRow(std::uint32_t* __restrict acc, const Sample* __restrict row,
                    std::uint32_t weight, int len) {
  for (int x = 0; x < len; ++x) acc[x] += std::uint32_t(row[x]) * weight;
}

template <typename Pending>
void flushPending(std::uint32_t* __restrict acc, Pending* __restrict pending,
                  std::uint32_t full, int len) {
  for (int x = 0; x < len; ++x) {
    // Every pending row had weight full, so one multiply per column applies that weight to their
    // whole sum.
    acc[x] += std::uint32_t(pending[x]) * full;
    pending[x] = 0;
  }
}

template <typename Sample>
void averagePlane(const std::uint8_t* data, int linesize, int channels, const AreaAxis& xs,
                  const AreaAxis& ys, float* out) {
  using Pending = typename Narrow<Sample>::Pending;
  const int x0 = xs.planeBegin * channels;
  // Offsets within a row are counted in samples, so columns outside every cell of xs are never
  // read.
  const int len = (xs.planeEnd - xs.planeBegin) * channels;
  if (len <= 0) return;
  std::vector<std::uint32_t> acc(len);
  std::vector<Pending> pending(len, 0);
  const auto full = std::uint32_t(ys.full);
  for (int j = 0; j < ys.targets; ++j) {
    std::fill(acc.begin(), acc.end(), 0u);
    int pendingRows = 0;
    const Sample* batch[4];
    int batched = 0;
    const auto addBatch = [&] {
      if (batched == 0) return;
      // Flushing before adding keeps pending at or below kMaxPending rows.
      if (pendingRows + batched > Narrow<Sample>::kMaxPending) {
        flushPending(acc.data(), pending.data(), full, len);
        pendingRows = 0;
      }
      addRows<Sample>(pending.data(), batch, batched, len);
      pendingRows += batched;
      batched = 0;
    };
    for (int n = 0; n < ys.count[j]; ++n) {
      const int r = ys.first[j] + n;
      const std::uint32_t w = ys.weights[ys.offset[j] + n];
      // A row with zero weight contributes nothing, so skipping it saves a pass over that row.
      if (w == 0) continue;
      const Sample* row =
          reinterpret_cast<const Sample*>(data + std::ptrdiff_t(r) * linesize) + x0;
      if (w == full) {
        batch[batched++] = row;
        if (batched == 4) addBatch();
      } else {
        addWeightedRow(acc.data(), row, w, len);
      }
    }
    // Adds the last batch, which holds fewer than four rows.
    addBatch();
    if (pendingRows > 0) flushPending(acc.data(), pending.data(), full, len);

    const double rowTotal = double(ys.total[j]);
    for (int i = 0; i < xs.targets; ++i) {
      // The 2-D weight of a plane pixel is its xs weight times its ys weight, so the weights of a
      // cell sum to the product of the two totals.
      const double cellTotal = rowTotal * double(xs.total[i]);
      const std::uint32_t* w = xs.weights.data() + xs.offset[i];
      const int k0 = xs.first[i] - xs.planeBegin;
      for (int c = 0; c < channels; ++c) {
        std::uint64_t sum = 0;
        const std::uint32_t* a = acc.data() + k0 * channels + c;
        for (int n = 0; n < xs.count[i]; ++n) sum += std::uint64_t(w[n]) * a[n * channels];
        // A cell whose total is zero, because it lies wholly off the plane, yields 0.
        out[(std::ptrdiff_t(j) * xs.targets + i) * channels + c] =
            cellTotal > 0 ? float(double(sum) / cellTotal) : 0.0f;
      }
    }
  }
}

}  // namespace

void qxAveragePlane(const std::uint8_t* data, int linesize, int bytesPerSample, int channels,
                    const AreaAxis& xs, const AreaAxis& ys, float* out) {
  // Any value other than 1 takes the 16-bit path.
  if (bytesPerSample == 1)
    averagePlane<std::uint8_t>(data, linesize, channels, xs, ys, out);
  else
    averagePlane<std::uint16_t>(data, linesize, channels, xs, ys, out);
}
