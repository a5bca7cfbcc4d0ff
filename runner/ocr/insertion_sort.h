#pragma once

#include <cstddef>
#include <vector>

namespace marrowvane::ocr {

// Insertion sort: it stays within the list and ends whatever |before| answers, also
// where the relation is not transitive (reading-order comparisons are not).
template <typename T, typename Before>
void InsertionSort(std::vector<T>& items, Before before) {
  for (size_t i = 1; i < items.size(); ++i) {
    T item = items[i];
    size_t j = i;
    while (j > 0 && before(item, items[j - 1])) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
}

}  // namespace marrowvane::ocr
