/*
 * Paints an artificial map and renders the pictures a game window would show of it. MakeWorld
 * layers texture, roads and words from one random generator; ComputeMapFeatures then extracts SIFT
 * keypoints from part of that map. RenderRadar cuts a round view around a player, RenderClientArea
 * sets it into a full window, and the results leave as captured images. The shared world and its
 * features are built once and reused. PolylineLength and PointAlong measure distances along a
 * loop.
 */
#include "tests/engine/synthetic_world.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>

#include "contract/json/json.h"
#include "contract/records/feature_set.h"
#include "contract/text/base64.h"
#include "engine/position/radar_capture.h"
#include "engine/position/radar_matching.h"

namespace engine::testing {
namespace {

// The random road ends in MakeWorld are drawn from a range written out as 3000, so that range has
// to change along with this value.
constexpr int kMapSide = 3000;
constexpr double kMapContrastThreshold = 0.04;
constexpr int kMapOctaveLayers = 6;

// Adds five layers of noise with cells of 8, 16, 32, 64 and 128 pixels to a grey of 120. Each
// layer adds roughly 6 either way, so the texture stays near 90 to 150, between the dark and the
// light ink drawn later.
cv::Mat MakeTexture(cv::RNG& rng) {
    cv::Mat sum(kMapSide, kMapSide, CV_32F, cv::Scalar(120));
    for (int cell = 8; cell <= 128; cell *= 2) {
        // For cell 128 this is 3000 / 128 + 2 = 25 values a side, stretched over the full 3000
        // pixels.
        cv::Mat coarse(kMapSide / cell + 2, kMapSide / cell + 2, CV_32F);
        rng.fill(coarse, cv::RNG::UNIFORM, -1.0, 1.0);
        cv::Mat fine;
        cv::resize(coarse, fine, cv::Size(kMapSide, kMapSide), 0, 0, cv::INTER_CUBIC);
        sum += fine * 6.0;
    }
    cv::Mat map;
    sum.convertTo(map, CV_8U);
    return map;
}

void DrawRoad(cv::Mat& map, const std::vector<cv::Point2f>& road) {
    std::vector<cv::Point> points;
    for (const cv::Point2f& p : road) points.emplace_back(cvRound(p.x), cvRound(p.y));
    // The wide light band goes first and the thin darker centre line on top; in the other order
    // the band would cover the line.
    cv::polylines(map, points, false, cv::Scalar(215), 12, cv::LINE_AA);
    cv::polylines(map, points, false, cv::Scalar(175), 2, cv::LINE_AA);
}

std::string Word(cv::RNG& rng) {
    static const char* const kSyllables[] = {"ka", "lo",  "mi", "res", "tan",
                                             "vo", "dur", "el", "sa",  "pin"};
    std::string word;
    // The upper end of uniform is excluded, so a word has two or three syllables, and the index
    // below stays within 0 to 9.
    int count = rng.uniform(2, 4);
    for (int i = 0; i < count; ++i) word += kSyllables[rng.uniform(0, 10)];
    // The arithmetic relies on a lowercase ASCII first letter, which every syllable in the table
    // has.
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

// A grey image as the pixels of a capture.
platform::CapturedImage ToCapturedImage(const cv::Mat& grey) {
    platform::CapturedImage image{grey.cols, grey.rows, {}};
    image.Pixels.reserve(grey.total());
    for (int y = 0; y < grey.rows; ++y) {
        for (int x = 0; x < grey.cols; ++x) {
            std::uint32_t g = grey.at<std::uint8_t>(y, x);
            // Packs the grey value into red, green and blue under full alpha: 215, or 0xD7,
            // becomes 0xFFD7D7D7. Pixels are stored row by row from the top.
            image.Pixels.push_back(0xFF000000u | g << 16 | g << 8 | g);
        }
    }
    return image;
}

}  // namespace

// Texture, roads and words draw from the same generator in that order, so an extra draw in an
// early step changes everything after it for a given seed.
SyntheticWorld MakeWorld(std::uint32_t seed) {
    cv::RNG rng(seed);
    SyntheticWorld world;
    world.Map = MakeTexture(rng);

    // The first point is repeated at the end. Without it the loop would lack its last side, and
    // lengths and positions along it would stop short of the start.
    world.Loop = {{1200, 1200}, {1500, 1185}, {1800, 1220}, {1815, 1500}, {1780, 1800},
                  {1500, 1790}, {1220, 1780}, {1190, 1500}, {1200, 1200}};
    world.Roads.push_back(world.Loop);
    for (int i = 0; i < 40; ++i) {
        cv::Point2f a(rng.uniform(0.f, 3000.f), rng.uniform(0.f, 3000.f));
        cv::Point2f b(rng.uniform(0.f, 3000.f), rng.uniform(0.f, 3000.f));
        // The bend is the midpoint of the two ends, moved by up to 200 pixels along each axis.
        cv::Point2f bend =
            (a + b) * 0.5f + cv::Point2f(rng.uniform(-200.f, 200.f), rng.uniform(-200.f, 200.f));
        world.Roads.push_back({a, bend, b});
    }
    for (const auto& road : world.Roads) DrawRoad(world.Map, road);
    for (int i = 0; i < 900; ++i) {
        cv::Point at(rng.uniform(0, kMapSide), rng.uniform(0, kMapSide));
        // The words are drawn after the roads and lie on top of them. The inner draw gives 0 or 1,
        // so ink is 240 or 30 with equal chance.
        cv::putText(world.Map, Word(rng), at, cv::FONT_HERSHEY_SIMPLEX, rng.uniform(0.4, 0.8),
                    cv::Scalar(rng.uniform(0, 2) ? 30 : 240), 1, cv::LINE_AA);
    }

    // The loop starts at x 1190 and y 1185, so with a margin of 450 the region starts at 740 and
    // 735. The intersection keeps it inside the map, which taking a sub-image requires.
    cv::Rect bounds = cv::boundingRect(world.Loop);
    world.FeatureRegion =
        cv::Rect(bounds.x - 450, bounds.y - 450, bounds.width + 900, bounds.height + 900) &
        cv::Rect(0, 0, kMapSide, kMapSide);
    return world;
}

// The world is built on the first call and lives until the program ends, so the reference stays
// valid. It is shared, so callers draw on a copy if they need a changed map.
const SyntheticWorld& SharedWorld() {
    static const SyntheticWorld world = MakeWorld();
    return world;
}

FeatureMap ComputeMapFeatures(const cv::Mat& map, cv::Rect region) {
    FeatureMap features;
    // The service keeps the map's stronger keypoints only; the radar's detector finds these too.
    cv::SIFT::create(0, kMapOctaveLayers, kMapContrastThreshold, 10.0, 1.6)
        ->detectAndCompute(map(region), cv::noArray(), features.Keypoints, features.Descriptors);
    // Detection ran on the cut-out region, so its coordinates start at the region's corner. Adding
    // that corner turns them into map pixels: with a region at 740, x 10 becomes 750.
    for (cv::KeyPoint& k : features.Keypoints)
        k.pt += cv::Point2f(static_cast<float>(region.x), static_cast<float>(region.y));
    return features;
}

const FeatureMap& SharedWorldFeatures() {
    static const FeatureMap features =
        ComputeMapFeatures(SharedWorld().Map, SharedWorld().FeatureRegion);
    return features;
}

// The view stays north up whatever the heading; only the arrow turns.
cv::Mat RenderRadar(const cv::Mat& map, cv::Point2f player, int side, double headingRadians) {
    double r = side * 0.5;
    // With the inverse flag the matrix leads from radar pixel to map pixel. For side 200 and a
    // player at (1500, 1185), radar pixel (100, 100) reads exactly the player's position. Places
    // beyond the map come out black.
    cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, player.x - r, 0, 1, player.y - r);
    cv::Mat radar;
    cv::warpAffine(map, radar, shift, cv::Size(side, side),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);

    cv::Mat scene(side, side, CV_8U, cv::Scalar(70));
    cv::Mat disc = cv::Mat::zeros(side, side, CV_8U);
    cv::circle(disc, cv::Point(cvRound(r), cvRound(r)), cvRound(r), cv::Scalar(255), cv::FILLED);
    // Only pixels under the disc are copied, so the corners of the square keep the flat grey of
    // the scene.
    radar.copyTo(scene, disc);
    cv::circle(scene, cv::Point(cvRound(r), cvRound(r)), cvRound(r) - 1, cv::Scalar(15), 2,
               cv::LINE_AA);

    // Gives the point at an angle clockwise from north, measured from the centre. Cosine is
    // subtracted because y grows downwards: an angle of 0 points up, a quarter turn points right.
    auto at = [&](double angle, double length) {
        return cv::Point(cvRound(r + std::sin(angle) * length),
                         cvRound(r - std::cos(angle) * length));
    };
    // The tip lies 9 pixels ahead and the two rear corners 7 pixels out, 2.5 radians (about 143
    // degrees) to either side of the heading.
    std::vector<cv::Point> arrow{at(headingRadians, 9), at(headingRadians + 2.5, 7),
                                 at(headingRadians - 2.5, 7)};
    cv::fillConvexPoly(scene, arrow, cv::Scalar(250), cv::LINE_AA);
    cv::polylines(scene, arrow, true, cv::Scalar(0), 1, cv::LINE_AA);
    return scene;
}

platform::CapturedImage RenderClientArea(const cv::Mat& map, cv::Point2f player, int width,
                                         int height, double headingRadians) {
    // The game scene: a dark gradient.
    cv::Mat screen(height, width, CV_8U);
    // Integer arithmetic brightens the rows from 60 at the top to just under 140; for height 1080
    // the last row is 139.
    for (int y = 0; y < height; ++y) screen.row(y).setTo(60 + 80 * y / std::max(height, 1));
    RadarSquare square = ComputeRadarSquare(width, height);
    // A width of zero means the window gets no radar, and the plain gradient is returned.
    if (square.Width > 0) {
        cv::Rect place(square.X, square.Y, square.Width, square.Height);
        cv::Rect visible = place & cv::Rect(0, 0, width, height);
        cv::Mat radar = RenderRadar(map, player, square.Width, headingRadians);
        // The visible part is shifted into the radar's own coordinates before the copy. Source and
        // target have the same size and type, so the pixels land in the screen itself and not in a
        // new image.
        radar(visible - place.tl()).copyTo(screen(visible));
    }
    return ToCapturedImage(screen);
}

platform::CapturedImage RenderRadarPixels(const cv::Mat& map, cv::Point2f player, int side,
                                          double headingRadians) {
    return ToCapturedImage(RenderRadar(map, player, side, headingRadians));
}

// The box and the text follow the window size: at 1920 by 1080 the box starts at (640, 270) and
// the text at (680, 350). No radar is drawn.
platform::CapturedImage RenderMenuScreen(int width, int height) {
    cv::Mat screen(height, width, CV_8U, cv::Scalar(35));
    cv::rectangle(screen, cv::Rect(width / 3, height / 4, width / 3, height / 2), cv::Scalar(90),
                  cv::FILLED);
    cv::putText(screen, "Resume", cv::Point(width / 3 + 40, height / 4 + 80),
                cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(230), 2);
    return ToCapturedImage(screen);
}

std::string EncodeFeatureFile(const FeatureMap& features) {
    contract::FeatureRendered record;
    record.Keypoints = contract::MakeList<contract::MKeyPoint>();
    for (const cv::KeyPoint& k : features.Keypoints) {
        record.Keypoints->push_back(
            {{k.pt.x, k.pt.y}, k.size, k.angle, k.response, k.octave, k.class_id});
    }
    // The descriptors are read as one run of floats, which needs a continuous float matrix. Rows
    // follow the order of the keypoints, and SIFT gives 128 values each, so those of keypoint i
    // start at 128 * i.
    const auto* values = reinterpret_cast<const float*>(features.Descriptors.data);
    record.Descriptors =
        std::make_shared<std::vector<float>>(values, values + features.Descriptors.total());
    return contract::EncodeBase64(contract::ToJson(record));
}

// A polyline with fewer than two points has length 0.
float PolylineLength(const std::vector<cv::Point2f>& polyline) {
    float length = 0;
    for (std::size_t i = 1; i < polyline.size(); ++i)
        length += static_cast<float>(cv::norm(polyline[i] - polyline[i - 1]));
    return length;
}

// Walks the sides, taking each one's length off the distance until the rest fits. On the world's
// loop, 400 passes the first side of about 300.4 and ends 99.6 into the second. A distance beyond
// the end gives the last point, and the polyline must not be empty.
cv::Point2f PointAlong(const std::vector<cv::Point2f>& polyline, float distance) {
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        auto segment = static_cast<float>(cv::norm(polyline[i] - polyline[i - 1]));
        // A repeated point makes a side of length zero, which is skipped because the next line
        // divides by it.
        if (distance <= segment && segment > 0)
            return polyline[i - 1] + (polyline[i] - polyline[i - 1]) * (distance / segment);
        distance -= segment;
    }
    return polyline.back();
}

}  // namespace engine::testing
