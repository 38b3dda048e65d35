/*
 * Matches a grey radar capture against map features and works out which map point lies under its
 * centre. ParseMat wraps Match, which detects keypoints inside the disc, pairs them with map
 * descriptors, keeps the distinct pairs and fits a homography from them. The first match searches
 * the whole leg; later ones search around the last recorded point until LeaveTracking is called.
 * The matcher carries the tracking flag and the point history from frame to frame, so the outcome
 * of a frame depends on those before it.
 */
#include "engine/position/radar_matching.h"

#include <cmath>
#include <exception>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

#include "engine/position/feature_filter.h"
#include "engine/position/image_threads.h"
#include "engine/position/nearest_descriptors.h"
#include "engine/position/saturating_int.h"

namespace engine {
namespace {

// A capture in which no keypoint is found has empty descriptors and is turned away here, before
// the neighbour search.
bool SuitableDescriptors(const cv::Mat& m) {
    return !m.empty() && m.depth() == CV_32F && m.isContinuous() && m.channels() == 1;
}

}  // namespace

cv::Ptr<cv::SIFT> MakeRadarDetector() {
    return cv::SIFT::create(0, 13, 0.01, 10.0, 1.6);
}

cv::Mat MakeMatchMask(int side) {
    cv::Mat mask = cv::Mat::zeros(side, side, CV_8UC1);
    int r = ToInt(side * 0.5);
    cv::circle(mask, cv::Point(r, r), r, cv::Scalar(255), cv::FILLED, cv::LINE_8, 0);
    return mask;
}

std::vector<cv::DMatch> RatioTest(const std::vector<std::vector<cv::DMatch>>& knnMatches) {
    std::vector<cv::DMatch> kept;
    for (const auto& pair : knnMatches) {
        if (pair.size() < 2) continue;
        // With a second best of 100 the limit is 72: a best of 70 is kept, one of 75 dropped.
        // Equal distances are dropped too, since such a match could belong to either place.
        if (static_cast<double>(pair[1].distance) * kRatio >
            static_cast<double>(pair[0].distance)) {
            kept.push_back(pair[0]);
        }
    }
    return kept;
}

cv::Point2f DiagonalCrossing(const std::array<cv::Point2f, 4>& p) {
    // Each diagonal is written as a*x + b*y = c and the pair is solved by Cramer's rule. For
    // corners (0,0), (0,2), (2,2), (2,0) the determinant is -8 and the crossing (1,1).
    float a1 = p[2].y - p[0].y, b1 = p[0].x - p[2].x, c1 = a1 * p[0].x + b1 * p[0].y;
    float a2 = p[3].y - p[1].y, b2 = p[1].x - p[3].x, c2 = a2 * p[1].x + b2 * p[1].y;
    float det = a1 * b2 - a2 * b1;
    if (std::fabs(static_cast<double>(det)) < 1e-5) {
        return {(p[0].x + p[1].x + p[2].x + p[3].x) * 0.25f,
                (p[0].y + p[1].y + p[2].y + p[3].y) * 0.25f};
    }
    return {(c1 * b2 - b1 * c2) / det, (a1 * c2 - a2 * c1) / det};
}

std::optional<MapPoint> MapCentreOf(const cv::Mat& homography, cv::Size imageSize) {
    if (homography.empty()) return std::nullopt;
    auto w = static_cast<float>(imageSize.width), h = static_cast<float>(imageSize.height);
    // The corners go round the image in order, so that 0-2 and 1-3 are its diagonals. A homography
    // keeps straight lines straight, so the crossing of the mapped diagonals is the mapped centre,
    // which the mean of the corners is not under perspective.
    std::vector<cv::Point2f> corners{{0, 0}, {0, h}, {w, h}, {w, 0}}, mapped;
    cv::perspectiveTransform(corners, mapped, homography);
    if (mapped.size() != 4) return std::nullopt;
    cv::Point2f centre = DiagonalCrossing({mapped[0], mapped[1], mapped[2], mapped[3]});
    return MapPoint{centre.x - kMapCentre, centre.y - kMapCentre};
}

// The logger and the feature store are held by reference and must outlive the matcher.
RadarMatcher::RadarMatcher(shared::ILog& logger, const FeatureStore& features)
    : logger_(logger), features_(features), detector_(MakeRadarDetector()) {
    UseSleepingImageThreads();
}

std::optional<MapPoint> RadarMatcher::ParseMat(const cv::Mat& grey, int side, int legIndex) {
    try {
        return Match(grey, side, legIndex);
    } catch (const std::exception& e) {
        logger_.LogError(std::string("Exception in parsing: ") + e.what(), "");
    } catch (...) {
        logger_.LogError("Exception in parsing: unknown failure", "");
    }
    return std::nullopt;
}

std::optional<MapPoint> RadarMatcher::Match(const cv::Mat& grey, int side, int legIndex) {
    std::optional<FeatureStore::View> store = features_.Complete();
    // A negative index passes this check. If the leg is then looked up, at() throws and ParseMat
    // answers with nothing.
    if (!store ||
        (legIndex >= 0 && static_cast<std::size_t>(legIndex) >= store->LegMatchers.size())) {
        return std::nullopt;
    }

    cv::Mat mask = MakeMatchMask(side);
    std::vector<cv::KeyPoint> queryKeypoints;
    cv::Mat queryDescriptors;
    detector_->detectAndCompute(grey, mask, queryKeypoints, queryDescriptors);

    const cv::Mat& mapDescriptors = store->Map.Descriptors;
    if (!SuitableDescriptors(queryDescriptors) || !SuitableDescriptors(mapDescriptors) ||
        queryDescriptors.cols != mapDescriptors.cols) {
        return std::nullopt;
    }
    cv::Mat query = queryDescriptors.clone();

    std::vector<std::vector<cv::DMatch>> knnMatches;
    const std::vector<cv::KeyPoint>* trainKeypoints = nullptr;
    auto matchLeg = [&] {
        const MatcherFeatures& leg = store->LegMatchers.at(static_cast<std::size_t>(legIndex));
        knnMatches = TwoNearest(query, mapDescriptors, leg.Rows);
        trainKeypoints = &leg.Keypoints;
    };
    // Declared outside the branches because trainKeypoints may point into it until the point pairs
    // have been built.
    FeatureMap nearby;
    if (!isTracking_) {
        matchLeg();
        // Set once the leg has been searched, before it is known whether the frame gives a point;
        // a failure further down leaves it set.
        isTracking_ = true;
    } else {
        if (pointHistory_.empty()) throw std::runtime_error("no recorded point to track from");
        const PointResult& last = pointHistory_.back();
        // Recorded points have kMapCentre subtracted; adding it back gives the map pixels in which
        // the stored keypoints lie.
        cv::Point2f centre(last.X + kMapCentre, last.Y + kMapCentre);
        nearby = FilterFeaturesByDistance(store->Map, centre, kTrackingRadius);
        if (nearby.Descriptors.cols != 0 && nearby.Descriptors.rows != 0) {
            knnMatches = TwoNearest(query, nearby.Descriptors);
            trainKeypoints = &nearby.Keypoints;
        } else {
            // With no map features around the last point, the search widens to the whole leg again
            // while tracking stays on.
            matchLeg();
        }
    }

    std::vector<cv::DMatch> good = RatioTest(knnMatches);
    if (good.size() < kMinimumMatches) return std::nullopt;

    std::vector<cv::Point2f> source, destination;
    source.reserve(good.size());
    destination.reserve(good.size());
    for (const cv::DMatch& m : good) {
        source.push_back(queryKeypoints.at(static_cast<std::size_t>(m.queryIdx)).pt);
        // trainIdx counts within the set that was searched, so trainKeypoints has to be switched
        // together with knnMatches.
        destination.push_back(trainKeypoints->at(static_cast<std::size_t>(m.trainIdx)).pt);
    }
    cv::Mat inliers;
    // The direction matters: source holds capture pixels and destination map pixels, so the RANSAC
    // threshold is measured in map pixels. When no model is found the matrix is empty and
    // MapCentreOf gives nothing.
    cv::Mat homography =
        cv::findHomography(source, destination, cv::RANSAC, kRansacThreshold, inliers);
    std::optional<MapPoint> result = MapCentreOf(homography, grey.size());
    if (!result) return std::nullopt;
    // Only successful matches are recorded, so after a failed frame the next search is still
    // centred on the last good point.
    pointHistory_.push_back({result->X, result->Y});
    if (pointHistory_.size() > kPointHistoryLimit) pointHistory_.pop_front();
    return result;
}

}  // namespace engine
