#pragma once
// The map-feature set: SIFT key points of the whole map image (in the map frame, centre at
// (1500, 1500)) and their descriptors, 128 values per key point, row after row, so that the
// descriptors read straight into one contiguous float array that a matrix can wrap.
#include <cstdint>
#include <memory>

#include "contract/json/element_sink.h"
#include "contract/json/json_record.h"

namespace contract {

// A two-dimensional point in single precision. IsEmpty is written first and never read.
struct PointF {
    float X = 0;
    float Y = 0;

    bool IsEmpty() const { return X == 0 && Y == 0; }
};

// One detected key point.
struct MKeyPoint {
    PointF Point;        // position in pixels of the map image
    float Size = 0;      // diameter of its neighbourhood
    float Angle = 0;     // orientation
    float Response = 0;  // detector response
    std::int32_t Octave = 0;
    std::int32_t ClassId = 0;
};

// The whole feature set. Built from both members at once; an absent member stays null.
struct FeatureRendered {
    static constexpr std::size_t kDescriptorLength = 128;

    List<MKeyPoint> Keypoints;
    List<float> Descriptors;  // kDescriptorLength values per key point, key point after key point
};

// The same set read without gathering it: each list goes to its sink as it is read, so that a
// reader can put the key points and descriptors straight where they are kept.
struct StreamedFeatureRendered {
    StreamedList<MKeyPoint> Keypoints;
    StreamedList<float> Descriptors;
};

constexpr auto Describe(Type<PointF>) {
    return Record<PointF>("PointF", RecordKind::kKeyPointValue,
                          ReadOnly("IsEmpty", &PointF::IsEmpty), Field("X", &PointF::X),
                          Field("Y", &PointF::Y));
}

constexpr auto Describe(Type<MKeyPoint>) {
    return Record<MKeyPoint>(
        "MKeyPoint", RecordKind::kKeyPointValue, Field("Point", &MKeyPoint::Point),
        Field("Size", &MKeyPoint::Size), Field("Angle", &MKeyPoint::Angle),
        Field("Response", &MKeyPoint::Response), Field("Octave", &MKeyPoint::Octave),
        Field("ClassId", &MKeyPoint::ClassId));
}

constexpr auto Describe(Type<FeatureRendered>) {
    return Record<FeatureRendered>("FeatureRendered", RecordKind::kFullConstructor,
                                   Field("Keypoints", &FeatureRendered::Keypoints),
                                   Field("Descriptors", &FeatureRendered::Descriptors));
}

constexpr auto Describe(Type<StreamedFeatureRendered>) {
    return Record<StreamedFeatureRendered>(
        "FeatureRendered", RecordKind::kFullConstructor,
        Field("Keypoints", &StreamedFeatureRendered::Keypoints),
        Field("Descriptors", &StreamedFeatureRendered::Descriptors));
}

}  // namespace contract
