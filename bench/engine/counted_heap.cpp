/*
 * Keeps a running total of heap bytes in use and the highest total reached. The replaced operator
 * new and delete, and the matrix allocator that MatrixCounting installs, all report to Count, with
 * positive sizes on allocation and negative ones on release. Both counters are atomic, since any
 * thread may allocate.
 */
#include "bench/engine/counted_heap.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <opencv2/core/mat.hpp>

namespace {

std::atomic<std::int64_t> g_inUse{0};
std::atomic<std::int64_t> g_peak{0};

void Count(std::int64_t bytes) {
    // fetch_add returns the old total, so bytes is added again to get the new one.
    std::int64_t now = g_inUse.fetch_add(bytes) + bytes;
    std::int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

constexpr std::size_t kHeader = 16;  // keeps the size, and the alignment of the block

class CountingMatAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        cv::UMatData* u = inner_->allocate(dims, sizes, type, data, step, flags, usage);
        if (u) {
            // Makes OpenCV release the block through this allocator, so what was added is also
            // subtracted.
            u->currAllocator = u->prevAllocator = this;
            // Memory supplied by the caller is not counted; deallocate skips it likewise.
            if (!data) Count(static_cast<std::int64_t>(u->size));
        }
        return u;
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags,
                  cv::UMatUsageFlags usage) const override {
        return inner_->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override {
        if (u && !(u->flags & cv::UMatData::USER_ALLOCATED))
            Count(-static_cast<std::int64_t>(u->size));
        inner_->deallocate(u);
    }

private:
    cv::MatAllocator* inner_ = cv::Mat::getStdAllocator();
};

}  // namespace

void* operator new(std::size_t size) {
    // A request for 100 bytes takes 116: the size sits at the start and the caller gets the
    // address 16 bytes in, which delete steps back from.
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    Count(static_cast<std::int64_t>(size));
    return block + kHeader;
}

void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    Count(-static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block)));
    std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}

namespace engine::bench {

std::int64_t HeapInUse() {
    return g_inUse.load();
}

void RestartHeapPeak() {
    g_peak.store(g_inUse.load());
}

std::int64_t HeapPeak() {
    return g_peak.load();
}

MatrixCounting::MatrixCounting() : previous_(cv::Mat::getDefaultAllocator()) {
    // Static, so repeated or nested MatrixCounting objects share one allocator.
    static CountingMatAllocator counting;
    cv::Mat::setDefaultAllocator(&counting);
}

// Matrices made meanwhile keep the counting allocator, which outlives them.
MatrixCounting::~MatrixCounting() {
    cv::Mat::setDefaultAllocator(previous_);
}

}  // namespace engine::bench
