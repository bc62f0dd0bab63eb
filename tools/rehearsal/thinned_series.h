#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace rehearsal {

// A signal's values over time for the picture, in memory that does not grow
// with the number of values: up to 2 * `columns` values are kept as they
// came; past that, the time is cut into at most `columns` equal slices (of a
// width that doubles as the span grows) and each slice keeps its lowest and
// its highest value, so no peak is lost, whatever the length of the history.
class ThinnedSeries {
 public:
  using Point = std::pair<std::int64_t, double>;

  explicit ThinnedSeries(int columns = 800) : columns_(columns) {}

  void Add(std::int64_t time, double value);
  // The values kept, slice after slice, each slice's two in the order they
  // came.
  std::vector<Point> Values() const;
  // Values added.
  std::size_t Count() const { return count_; }

 private:
  struct Kept {
    Point point;
    std::size_t order = 0;  // of arrival
  };
  struct Slice {
    Kept low;
    Kept high;
  };
  void Keep(std::map<std::int64_t, Slice>& slices, const Kept& kept) const;
  void Widen();

  int columns_;
  std::size_t count_ = 0;
  std::vector<Point> raw_;  // until there are more than 2 * columns_
  std::int64_t origin_ = 0;
  std::int64_t width_ = 1;  // seconds per slice
  std::map<std::int64_t, Slice> slices_;
};

}  // namespace rehearsal
