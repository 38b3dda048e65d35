#pragma once
// The heap a benchmark's step takes at its peak: operator new for the C++ objects (replaced in
// counted_heap.cpp, so a benchmark that includes this links that file) and, while a
// MatrixCounting lives, a matrix allocator for OpenCV's matrices.
#include <cstdint>

namespace cv {
class MatAllocator;
}

namespace engine::bench {

// Bytes of counted heap in use now.
std::int64_t HeapInUse();

// Starts a new peak from what is in use now; the peak reached since then.
void RestartHeapPeak();
std::int64_t HeapPeak();

// OpenCV's matrices are counted as well while one of these lives.
class MatrixCounting {
public:
    MatrixCounting();
    ~MatrixCounting();
    MatrixCounting(const MatrixCounting&) = delete;
    MatrixCounting& operator=(const MatrixCounting&) = delete;

private:
    cv::MatAllocator* previous_;
};

// The heap a step needs at its peak, above what was in use before it, in MB.
template <class Step>
double PeakHeapMB(Step&& step) {
    const std::int64_t before = HeapInUse();
    RestartHeapPeak();
    step();
    return static_cast<double>(HeapPeak() - before) / 1e6;
}

}  // namespace engine::bench
