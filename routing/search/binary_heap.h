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
    explicit BinaryHeap(std::size_t initialSize = 1000)
        : priorities_(initialSize), items_(initialSize) {}

    std::size_t Count() const { return count_; }
    // The lowest priority; the heap must not be empty.
    float TopPriority() const { return priorities_[1]; }
    // Empties the heap, keeping its memory.
    void Clear() {
        count_ = 0;
        latest_ = 1;
    }

    [[gnu::always_inline]] void Push(const T& item, float priority) {
        ++count_;
        if (latest_ == priorities_.size() - 1) {
            priorities_.resize(priorities_.size() + 100);
            items_.resize(items_.size() + 100);
        }
        std::size_t bubble = latest_;
        ++latest_;
        // Bubble up by moving parents down into the hole.
        while (bubble != 1) {
            const std::size_t parent = bubble / 2;
            if (!(priority < priorities_[parent])) break;
            priorities_[bubble] = priorities_[parent];
            items_[bubble] = items_[parent];
            bubble = parent;
        }
        priorities_[bubble] = priority;
        items_[bubble] = item;
    }

    // Pops the item with the lowest priority; the heap must not be empty. The hole left at the top
    // runs down along the smaller children (the right one on a tie) to the bottom, and the last
    // item climbs back from there: the same places as sinking it from the top, with fewer
    // comparisons.
    T Pop() {
        const T item = items_[1];
        --count_;
        --latest_;
        const float moved = priorities_[latest_];
        const T movedItem = items_[latest_];
        std::size_t hole = 1;
        // Two levels a step while the hole has all four grandchildren: both possible grandchildren
        // are picked while the child is, so the loads do not wait on one another.
        while (4 * hole + 3 <= latest_) {
            const std::size_t right = priorities_[2 * hole] >= priorities_[2 * hole + 1] ? 1 : 0;
            const std::size_t child = 2 * hole + right;
            const std::size_t first = 4 * hole;
            const std::size_t underLeft = priorities_[first] >= priorities_[first + 1] ? 1 : 0;
            const std::size_t underRight = priorities_[first + 2] >= priorities_[first + 3] ? 1 : 0;
            // Selected with a mask: a branch here would be mispredicted half the time.
            const std::size_t under = underLeft ^ ((underLeft ^ underRight) & (0 - right));
            const std::size_t grandchild = first + 2 * right + under;
            priorities_[hole] = priorities_[child];
            items_[hole] = items_[child];
            priorities_[child] = priorities_[grandchild];
            items_[child] = items_[grandchild];
            hole = grandchild;
        }
        while (true) {
            const std::size_t left = 2 * hole;
            std::size_t child;
            if (left + 1 <= latest_) {
                // The slot just vacated still holds the moved item and takes part, as it always
                // has.
                child = left + (priorities_[left] >= priorities_[left + 1] ? 1 : 0);
            } else if (left <= latest_) {
                child = left;
            } else {
                break;
            }
            priorities_[hole] = priorities_[child];
            items_[hole] = items_[child];
            hole = child;
        }
        while (hole != 1 && moved < priorities_[hole / 2]) {
            priorities_[hole] = priorities_[hole / 2];
            items_[hole] = items_[hole / 2];
            hole /= 2;
        }
        priorities_[hole] = moved;
        items_[hole] = movedItem;
        return item;
    }

private:
    std::vector<float> priorities_;
    std::vector<T> items_;
    std::size_t count_ = 0;
    std::size_t latest_ = 1;
};

}  // namespace routing
