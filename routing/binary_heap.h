#pragma once

#include <cstdint>
#include <vector>

namespace routing {

// The binary min-heap of the routing library, kept exactly as it orders equal priorities (and
// including its look at the slot just vacated when an item is popped), so that searches settle
// vertices in the same order and pick the same one of two equally good paths.
template <typename T>
class BinaryHeap {
public:
    explicit BinaryHeap(std::size_t initialSize = 1000) : items_(initialSize), priorities_(initialSize) {}

    std::size_t Count() const { return count_; }

    void Push(T item, float priority) {
        ++count_;
        if (latest_ == priorities_.size() - 1) {
            items_.resize(items_.size() + 100);
            priorities_.resize(priorities_.size() + 100);
        }
        priorities_[latest_] = priority;
        items_[latest_] = item;
        std::size_t bubble = latest_;
        ++latest_;
        while (bubble != 1) {
            const std::size_t parent = bubble / 2;
            if (!(priorities_[bubble] < priorities_[parent])) break;
            std::swap(priorities_[parent], priorities_[bubble]);
            std::swap(items_[parent], items_[bubble]);
            bubble = parent;
        }
    }

    // Pops the item with the lowest priority; the heap must not be empty.
    T Pop() {
        const T item = items_[1];
        --count_;
        --latest_;
        std::size_t swapItem = 1;
        std::size_t parent = 1;
        float swapPriority = 0;
        const float parentPriority = priorities_[latest_];
        const T parentItem = items_[latest_];
        items_[1] = parentItem;
        priorities_[1] = parentPriority;
        while (true) {
            parent = swapItem;
            if (2 * parent + 1 <= latest_) {
                swapPriority = priorities_[2 * parent];
                const float other = priorities_[2 * parent + 1];
                if (parentPriority >= swapPriority) {
                    swapItem = 2 * parent;
                    if (priorities_[swapItem] >= other) {
                        swapPriority = other;
                        swapItem = 2 * parent + 1;
                    }
                } else if (parentPriority >= other) {
                    swapPriority = other;
                    swapItem = 2 * parent + 1;
                } else {
                    break;
                }
            } else if (2 * parent <= latest_) {
                swapPriority = priorities_[2 * parent];
                if (parentPriority >= swapPriority) {
                    swapItem = 2 * parent;
                } else {
                    break;
                }
            } else {
                break;
            }
            priorities_[parent] = swapPriority;
            priorities_[swapItem] = parentPriority;
            items_[parent] = items_[swapItem];
            items_[swapItem] = parentItem;
        }
        return item;
    }

private:
    std::vector<T> items_;
    std::vector<float> priorities_;
    std::size_t count_ = 0;
    std::size_t latest_ = 1;
};

}  // namespace routing
