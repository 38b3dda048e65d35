#pragma once
// The two nearest map descriptors of each radar descriptor: an exact brute-force k-nearest-
// neighbour search (k = 2) under the L2 distance that answers exactly what OpenCV's brute-force
// matcher answers, with far less work. Distances are first bounded through a blocked matrix
// product with the rows' squared norms; only the rows those bounds cannot rule out are measured
// again with OpenCV's own kernel, which decides the order and gives the distances. Rows that the
// bounds cannot tell apart (many equal or nearly equal rows) are measured a batch at a time, so a
// query holds a bounded number of them whatever the set.
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <span>
#include <vector>

namespace engine {

// Which distance kernel the search runs: the fastest one the processor offers, or the portable
// one that every processor runs (kept reachable so that both are tested).
enum class DistanceKernel { Fastest, Portable };

// For each row of `query`, in order, its nearest and second nearest rows of `train` (one when
// `train` has a single row), nearest first and equal distances in train order, with their L2
// distances: the lists of a brute-force matcher's k-nearest-neighbour match with k = 2, no mask
// and compact result off, bit for bit. Large searches are split into stripes of train rows over
// OpenCV's threads (the image threads, one stripe per thread at most); small ones run on the
// calling thread.
std::vector<std::vector<cv::DMatch>> TwoNearest(const cv::Mat& query, const cv::Mat& train,
                                                DistanceKernel kernel = DistanceKernel::Fastest);

// The same lists against the rows of `train` that `rows` names, in that order, as if they had been
// gathered into a matrix of their own (trainIdx counts along `rows`), without gathering them.
// Throws std::out_of_range for an index outside `train`.
std::vector<std::vector<cv::DMatch>> TwoNearest(const cv::Mat& query, const cv::Mat& train,
                                                std::span<const int> rows,
                                                DistanceKernel kernel = DistanceKernel::Fastest);

// The rows of `matrix` that `rows` names, in that order, copied into a matrix of their own (an
// empty matrix for no rows).
cv::Mat GatherRows(const cv::Mat& matrix, std::span<const int> rows);

// The same lists from OpenCV's brute-force matcher itself. TwoNearest leaves to it the sets it
// does not take on: other element types, different widths, values that are not finite or whose
// squares could overflow.
std::vector<std::vector<cv::DMatch>> TwoNearestBruteForce(const cv::Mat& query,
                                                          const cv::Mat& train);

}  // namespace engine
