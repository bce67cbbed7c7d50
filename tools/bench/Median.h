#pragma once
// The middle of a bench's repeated figures, which a busy moment of the machine in one of the
// runs does not move.
#include <algorithm>
#include <vector>

namespace bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench
