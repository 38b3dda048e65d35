#pragma once
// Descriptor sets whose distances tie: train rows half of which are copies of one row that lies
// nearer to every query than the other rows do, so that every query has thousands of equally
// near rows.
#include <cmath>
#include <opencv2/core.hpp>

namespace engine::testing {

// Whole numbers from 0 to 255, as the SIFT detector writes its descriptors, mostly small.
inline cv::Mat SiftLikeRows(cv::RNG& rng, int rows, int columns) {
    cv::Mat m(rows, columns, CV_32F);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    for (float& v : cv::Mat_<float>(m)) v = std::floor(v * v / 256);
    return m;
}

// `rows` train rows, every other one (from the second on) a copy of the rows' mean, which is
// nearer to rows of the same kind than they are to each other.
inline cv::Mat HalfDuplicatedRows(cv::RNG& rng, int rows, int columns) {
    cv::Mat train = SiftLikeRows(rng, rows, columns);
    cv::Mat mean;
    cv::reduce(train, mean, 0, cv::REDUCE_AVG, CV_32F);
    for (float& v : cv::Mat_<float>(mean)) v = std::round(v);
    for (int r = 1; r < rows; r += 2) mean.copyTo(train.row(r));
    return train;
}

}  // namespace engine::testing
