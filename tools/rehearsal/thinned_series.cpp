/*
 * Keeps a bounded picture of a growing series. Add collects raw points first, then moves them into
 * slices through Keep, and Widen merges slices when their span outgrows the columns. Values reads
 * whichever of the two stores is in use.
 */
#include "tools/rehearsal/thinned_series.h"

#include <algorithm>

namespace rehearsal {

namespace {

// Floor division, for times before the origin (records out of order).
std::int64_t SliceOf(std::int64_t time, std::int64_t origin, std::int64_t width) {
  const std::int64_t offset = time - origin;
  // Plain division rounds toward zero, which would put times just before the origin into slice 0.
  // With width 4, offset -1 gives -((1 + 3) / 4) = -1.
  return offset >= 0 ? offset / width : -((-offset + width - 1) / width);
}

}  // namespace

void ThinnedSeries::Keep(std::map<std::int64_t, Slice>& slices, const Kept& kept) const {
  const std::int64_t slice = SliceOf(kept.point.first, origin_, width_);
  // Most values fall in a slice that holds some already: no node is made for them.
  const auto [at, fresh] = slices.try_emplace(slice, Slice{kept, kept});
  if (fresh) return;
  Slice& known = at->second;
  // Strict comparisons: among equal values the earliest arrival stays.
  if (kept.point.second < known.low.point.second) known.low = kept;
  if (kept.point.second > known.high.point.second) known.high = kept;
}

void ThinnedSeries::Widen() {
  while (slices_.size() > 1 &&
         slices_.rbegin()->first - slices_.begin()->first >= static_cast<std::int64_t>(columns_)) {
    // With 800 columns, indexes 0 to 800 are one too many; width 2 turns them into 0 to 400.
    width_ *= 2;
    std::map<std::int64_t, Slice> wider;
    for (const auto& [index, slice] : slices_) {
      Keep(wider, slice.low);
      Keep(wider, slice.high);
    }
    slices_ = std::move(wider);
  }
}

void ThinnedSeries::Add(std::int64_t time, double value) {
  const Kept kept{{time, value}, count_++};
  // count_ already includes this value: with 800 columns the 1601st is the first to go to slices.
  if (count_ <= 2 * static_cast<std::size_t>(columns_)) {
    raw_.push_back(kept.point);
    return;
  }
  if (!raw_.empty()) {
    origin_ = raw_.front().first;
    for (std::size_t i = 0; i < raw_.size(); ++i) Keep(slices_, Kept{raw_[i], i});
    raw_.clear();
    raw_.shrink_to_fit();
  }
  Keep(slices_, kept);
  Widen();
}

std::vector<ThinnedSeries::Point> ThinnedSeries::Values() const {
  if (slices_.empty()) return raw_;
  std::vector<Point> values;
  values.reserve(2 * slices_.size());
  for (const auto& [index, slice] : slices_) {
    const bool low_first = slice.low.order <= slice.high.order;
    values.push_back(low_first ? slice.low.point : slice.high.point);
    // Equal orders mean one value is both extremes, so it is given once.
    if (slice.low.order != slice.high.order) {
      values.push_back(low_first ? slice.high.point : slice.low.point);
    }
  }
  return values;
}

}  // namespace rehearsal
