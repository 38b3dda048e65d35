/*
 * Finds where the player is by capturing a square of a window, matching it against the map and
 * snapping the match to the current leg's road network, then derives the next stop, the distances,
 * the route shapes and a heading. GetPlayerPosition runs ComputePlayerPosition on its own thread;
 * that takes isBusy_, so one frame is computed at a time, and hands over to Frame. A frame that
 * cannot finish answers with lastPosition_, which a successful frame replaces and the next one
 * compares itself with. The feature loader fills the same store the matcher is built on.
 */
#include "engine/position/position_reader.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "contract/json/json_writer.h"
#include "engine/position/map_coordinates.h"
#include "engine/position/radar_capture.h"
#include "engine/position/saturating_int.h"
#include "engine/routes/leg_geometry.h"

namespace engine {
namespace {

constexpr float kPlayerSnapMetres = 30.0f;
constexpr float kStopSnapMetres = 50.0f;
// Inclusive: a stop at exactly 100 m already counts as reached, and the reply moves on to what
// follows it.
constexpr float kStopReachedMetres = 100.0f;
constexpr float kHeadingMinimumMetres = 5.0f;
// Exclusive at both ends: a step back of 1 to 299 is refused, while 0 or a jump of 300 and more is
// accepted.
constexpr std::int32_t kBackwardLimitMetres = 300;

std::string Number(double value) {
    std::string text;
    contract::AppendShortestNumber(text, value);
    return text;
}

// Kept apart from the double form so that a float is not widened first: 0.1f as a double is
// 0.10000000149011612, which would fill the log with digits the value never had.
std::string Number(float value) {
    std::string text;
    contract::AppendShortestNumber(text, value);
    return text;
}

const char* Bool(bool value) {
    return value ? "True" : "False";
}

// std::localtime may hand back a buffer shared by its callers, so the lock has to be held until
// strftime has read the result, not just during the call.
std::string LocalTimeStamp() {
    static std::mutex mutex;
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char text[32] = {};
    std::lock_guard lock(mutex);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    return text;
}

// A missing position throws instead of being skipped. Called from Frame, this ends the whole
// frame: ComputePlayerPosition catches it, logs it and answers with the last position.
Coordinate Narrow(const std::optional<contract::Position>& position) {
    if (!position) throw std::invalid_argument("a stop without a position");
    return {static_cast<float>(position->Latitude), static_cast<float>(position->Longitude)};
}

contract::List<std::optional<contract::Position>> Widen(const std::vector<Coordinate>& points) {
    auto list = contract::MakeList<std::optional<contract::Position>>();
    list->reserve(points.size());
    for (const Coordinate& c : points) list->push_back(contract::Position{c.latitude, c.longitude});
    return list;
}

std::string TextOf(const std::optional<std::string>& id) {
    return id.value_or("");
}

// A stop the player can still drive to. D puts the stops in order, and L filters out those further
// from the leg's end than the player is.
struct StopCandidate {
    std::optional<std::string> Id;
    float D;  // along the leg from the player to the stop
    float L;  // from the stop to the leg's end (0 for an end-of-route stop)
};

}  // namespace

// The loader is built from the members logger_ and paths_ because the parameters of those names
// have been moved from by then. It also keeps references to *logger_ and features_. The class must
// therefore declare these members ahead of featureLoader_ and matcher_, since declaration order,
// not the order written here, decides what is built first.
PositionReader::PositionReader(std::shared_ptr<Logger> logger, platform::WindowId windowHandle,
                               std::vector<NetworkWorker> legNetworks,
                               std::vector<StructuredNode> legStops,
                               std::vector<std::shared_ptr<contract::Path>> paths,
                               Services services)
    : logger_(std::move(logger)),
      legNetworks_(std::move(legNetworks)),
      legStops_(std::move(legStops)),
      paths_(std::move(paths)),
      windowCapture_(std::move(services.WindowCapture)),
      featureLoader_(*logger_, std::move(services.ApiBaseAddress),
                     std::move(services.MakeHttpClient), std::move(services.FeaturesFile), paths_,
                     features_),
      matcher_(*logger_, features_),
      windowHandle_(windowHandle) {}

std::future<bool> PositionReader::InitializeFeatures() {
    // The task holds a shared_ptr to the reader, so the reader outlives it; this needs the reader
    // to be owned by a shared_ptr already. Destroying the returned future waits for the task to
    // end.
    return std::async(std::launch::async, [self = shared_from_this()] {
        try {
            return self->VerifyAndCacheFeatures();
        } catch (...) {
            return false;
        }
    });
}

bool PositionReader::VerifyAndCacheFeatures() {
    return featureLoader_.VerifyAndCacheFeatures();
}

bool PositionReader::LoadFeatures() {
    return featureLoader_.LoadFeatures();
}

// Failures are logged and answered with the last reply, which is null as long as no frame has
// succeeded. As with any std::async future, dropping the result blocks until the frame is done.
std::future<PositionReader::Reply> PositionReader::GetPlayerPosition(std::int32_t index) {
    return std::async(std::launch::async, [self = shared_from_this(), index]() -> Reply {
        try {
            return self->ComputePlayerPosition(index);
        } catch (const std::exception& e) {
            self->PieceWithLineEnd("- RETURN LAST WITH ERROR");
            self->logger_->LogError(std::string("[GetPlayerPosition] ") + e.what(), "");
        } catch (...) {
            self->PieceWithLineEnd("- RETURN LAST WITH ERROR");
            self->logger_->LogError("[GetPlayerPosition] unknown failure", "");
        }
        return self->lastPosition_.load();
    });
}

void PositionReader::Piece(std::string_view text) {
    logger_->LogInformation(text, false, false, false);
}

void PositionReader::PieceWithLineEnd(std::string_view text) {
    logger_->LogInformation(text, false, false, true);
}

// Ends a frame with the previous reply. Exits B and C free isBusy_ for the next frame; C also
// takes the matcher out of tracking, where B leaves its state for the next frame to go on from.
PositionReader::Reply PositionReader::Leave(Exit exit) {
    if (exit != Exit::A) isBusy_.store(false);
    if (exit == Exit::C) matcher_.LeaveTracking();
    return lastPosition_.load();
}

PositionReader::Reply PositionReader::ComputePlayerPosition(std::int32_t index) {
    bool idle = false;
    // A call that overlaps a running frame gets the last reply at once. It must not go through
    // Leave with B or C, which would clear a flag that belongs to the other frame.
    if (!isBusy_.compare_exchange_strong(idle, true)) return lastPosition_.load();
    bool iconic = false;
    try {
        iconic = windowCapture_->IsIconic(windowHandle_);
    } catch (...) {
        // When the minimised state cannot be read, the window is taken as visible and the frame is
        // tried anyway.
        iconic = false;
    }
    if (iconic) {
        isBusy_.store(false);  // exit A: the flags as they were
        return lastPosition_.load();
    }
    try {
        return Frame(index);
    } catch (const std::exception& e) {
        PieceWithLineEnd("- RETURN LAST WITH ERROR");
        logger_->LogError(std::string("[GetPlayerPosition] ") + e.what(), "");
    } catch (...) {
        PieceWithLineEnd("- RETURN LAST WITH ERROR");
        logger_->LogError("[GetPlayerPosition] unknown failure", "");
    }
    return Leave(Exit::B);
}

// Expects isBusy_ to be held by the caller. Each return below releases it, through Leave or at the
// end; an exception leaves it set for ComputePlayerPosition to release.
PositionReader::Reply PositionReader::Frame(std::int32_t index) {
    // Read before ParseMat, which may change the matcher's state, so the reply's IsOptimized tells
    // how the frame began.
    const bool wasTracking = matcher_.IsTracking();
    Piece("\r\n[" + LocalTimeStamp() + "] [INFO] [GetPlayerPosition] Interval: ");

    std::optional<platform::ClientRect> rect = SafeGetClientRect(*windowCapture_, windowHandle_);
    if (!rect) return Leave(Exit::B);
    Piece("[Rect:" + std::to_string(rect->Left) + "," + std::to_string(rect->Top) + "," +
          std::to_string(rect->Right) + "," + std::to_string(rect->Bottom) + "] ");
    const std::int32_t width = rect->Right - rect->Left, height = rect->Bottom - rect->Top;
    if (width <= 0 || height <= 0) return Leave(Exit::B);
    const RadarSquare square = ComputeRadarSquare(width, height);

    // Capture and match: a failure here is a warning, and the frame answers as before.
    std::optional<MapPoint> match;
    try {
        Piece("[Img:");
        std::optional<platform::CapturedImage> image =
            SafeCapture(*windowCapture_, windowHandle_, square);
        Piece(std::to_string(image ? image->Width : -1) + "," +
              std::to_string(image ? image->Height : -1) + "] ");
        if (!image) {
            Piece("- RETURN LAST");
            return Leave(Exit::B);
        }
        Piece("[Mat:");
        cv::Mat grey = BitmapToMat(*image);
        // Frees the captured pixels before the matching starts, so the grey matrix must not refer
        // to them.
        image.reset();
        match = matcher_.ParseMat(grey, square.Width, index);
        Piece((match ? Number(match->X) : std::string()) + "," +
              (match ? Number(match->Y) : std::string()) + "] ");
    } catch (const std::exception& e) {
        PieceWithLineEnd("- RETURN LAST WITH ERR");
        logger_->LogWarning(std::string("[GetPlayerPosition] ") + e.what());
        return Leave(Exit::B);
    }
    if (!match) {
        Piece("- RETURN LAST");
        return Leave(Exit::C);
    }

    // The index has to fit both lists, as their lengths can differ. The negative test comes first
    // because a cast of -1 to size_t would give a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= legNetworks_.size() ||
        static_cast<std::size_t>(index) >= legStops_.size()) {
        PieceWithLineEnd("- RETURN LAST WITH WARN");
        logger_->LogWarning("[GetPlayerPosition] Invalid index: " + std::to_string(index) + " (0," +
                            std::to_string(legNetworks_.size()) + "|" +
                            std::to_string(legStops_.size()) + ")");
        return Leave(Exit::C);
    }
    const NetworkWorker& net = legNetworks_[static_cast<std::size_t>(index)];
    const StructuredNode& leg = legStops_[static_cast<std::size_t>(index)];
    const routing::RouterDb& db = *net.RouterDb;

    LatLon player = MapToLatLon(*match);
    Piece("[Coords:" + Number(player.Latitude) + "," + Number(player.Longitude) + "] ");

    PointOnNetwork pon =
        FindPointOnNetwork(db, player.Latitude, player.Longitude, kPlayerSnapMetres);
    // A leg without stops gives a null end node and leaves just below; the later leg.Nodes.back()
    // relies on that.
    const std::shared_ptr<contract::Node> endNode = leg.Nodes.empty() ? nullptr : leg.Nodes.back();
    if (!pon.Found || !endNode) {
        PieceWithLineEnd("- RETURN LAST WITH WARN");
        logger_->LogWarning(std::string("[GetPlayerPosition] Invalid point(s): ") +
                            Bool(pon.Found) + " " + Bool(endNode != nullptr));
        return Leave(Exit::C);
    }

    Piece("[Points:PON,EP");
    Coordinate endPosition = Narrow(endNode->Position);
    PointOnNetwork ep =
        FindPointOnNetwork(db, endPosition.latitude, endPosition.longitude, kStopSnapMetres);
    if (!ep.Found) {
        PieceWithLineEnd("- RETURN LAST WITH WARN");
        logger_->LogWarning("[GetPlayerPosition] Invalid point(s): False");
        return Leave(Exit::C);
    }

    Piece("EPON] ");
    std::optional<std::vector<Coordinate>> rte = GetShapeOnNetwork(db, pon.Point, ep.Point);
    if (!rte) {
        PieceWithLineEnd("- RETURN LAST WITH WARN");
        logger_->LogWarning("[GetPlayerPosition] Invalid RTE");
        return Leave(Exit::C);
    }
    Piece("[Routes:RTE] ");
    // Driving distance left to the leg's end. It is the yardstick for the step-back test, the
    // choice of next stop and the reply's EndDistance.
    const float endDistance = GetTotalDistance(*rte);

    // A player who seems to have gone back a little along the leg is a mismatch, not a drive.
    const Reply last = lastPosition_.load();
    if (last) {
        // Negative when the distance to the end has grown: 5000 before and 5120 now gives -120,
        // which is refused, while 50 before and 8000 now, as after a change of leg, gives -7950
        // and passes. Subtracting as unsigned wraps where signed overflow would be undefined.
        auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(last->EndDistance) -
                                           static_cast<std::uint32_t>(ToInt(endDistance)));
        if (0 > d && d > -kBackwardLimitMetres) return Leave(Exit::C);
    }

    std::vector<StopCandidate> candidates;
    for (const std::shared_ptr<contract::Node>& node : leg.Nodes) {
        Coordinate at = Narrow(node->Position);
        PointOnNetwork sp = FindPointOnNetwork(db, at.latitude, at.longitude, kStopSnapMetres);
        if (!sp.Found) continue;
        std::optional<std::vector<Coordinate>> toStop = GetShapeOnNetwork(db, pon.Point, sp.Point);
        if (!toStop) continue;  // the stop lies behind the player
        // An end-of-route stop gets L = 0 without a second route search, so it passes the filter
        // below whatever distance the player has left.
        if (node->Stop && node->Stop->IsEndOfRoute) {
            candidates.push_back({node->Id, GetTotalDistance(*toStop), 0});
            continue;
        }
        std::optional<std::vector<Coordinate>> stopToEnd =
            GetShapeOnNetwork(db, sp.Point, ep.Point);
        if (!stopToEnd) continue;
        candidates.push_back({node->Id, GetTotalDistance(*toStop), GetTotalDistance(*stopToEnd)});
    }
    if (candidates.empty()) return Leave(Exit::B);

    // Stable, so stops at equal distance, such as two snapped to the same point, stay in leg
    // order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const StopCandidate& a, const StopCandidate& b) { return a.D < b.D; });
    // Takes the nearest stop that is no further from the leg's end than the player. With 4000 m
    // left, a stop with D = 200 and L = 4600 is passed over, since it is reachable only by turning
    // back or round, and one with D = 900 and L = 3100 is chosen.
    auto next = std::find_if(candidates.begin(), candidates.end(),
                             [&](const StopCandidate& c) { return endDistance >= c.L; });
    if (next == candidates.end()) throw std::runtime_error("no stop ahead lies within the leg");
    std::optional<std::string> nextId = next->Id;
    float nextDistance = next->D;
    std::int32_t newLeg = index;

    // A reached stop gives way to the following one, with the distance measured afresh from the
    // player. If it was the leg's last, only the leg number changes: nextId and nextDistance still
    // describe the reached stop.
    if (nextDistance <= kStopReachedMetres) {
        auto reached = std::find_if(leg.Nodes.begin(), leg.Nodes.end(),
                                    [&](const auto& node) { return node->Id == nextId; });
        std::ptrdiff_t k = (reached == leg.Nodes.end() ? -1 : reached - leg.Nodes.begin()) + 1;
        if (k < static_cast<std::ptrdiff_t>(leg.Nodes.size())) {
            const std::shared_ptr<contract::Node>& following =
                leg.Nodes[static_cast<std::size_t>(k)];
            Coordinate target = Narrow(following->Position);
            routing::Result<routing::Route> route =
                net.Router->TryCalculate(net.Profile, pon.Point.latitude, pon.Point.longitude,
                                         target.latitude, target.longitude);
            if (route.IsError()) return Leave(Exit::B);
            nextDistance = GetTotalDistance(route.Value().shape);
            nextId = following->Id;
        } else {
            // After the last leg the overlay starts over with the first. A route that ends on an
            // end-of-route stop has one leg of stops fewer than leg networks; the last leg is the
            // last one that has both, so the overlay is never sent to a leg it cannot ask for.
            const std::size_t legs = std::min(legNetworks_.size(), legStops_.size());
            // With 3 networks and 2 legs of stops, legs is 2: index 0 moves on to 1, and index 1
            // returns to 0, not 2.
            newLeg = static_cast<std::size_t>(index) + 1 < legs ? index + 1 : 0;
        }
    }

    const std::optional<std::string> lastStopId = leg.Nodes.back()->Id;
    Piece(" [" + std::to_string(newLeg) + "," + TextOf(nextId) + "->" + TextOf(lastStopId) + "," +
          std::to_string(ToInt(nextDistance)) + "->" + std::to_string(ToInt(endDistance)) + "]");

    // The way driven since the last reply; stays empty when there is no last reply or no route
    // joins the two points.
    std::vector<Coordinate> rtp;
    if (last) {
        if (std::optional<std::vector<Coordinate>> back =
                GetShapeOnNetwork(db, Narrow(last->Position), pon.Point))
            rtp = std::move(*back);
    }
    Piece(" [RTP->" + std::to_string(rtp.size()) + ",");
    Piece(" [RTE->" + std::to_string(rte->size()) + ",");

    // Stays empty when no point of the route is more than 5 m away. Failures in this block are
    // caught, so the position is still reported without a heading.
    std::optional<double> angle;
    try {
        float best = FLT_MAX;
        std::optional<Coordinate> chosen;
        // Aims at the nearest route point beyond the minimum, as the direction to a closer one
        // would swing with small errors in the match.
        for (const Coordinate& b : *rte) {
            Coordinate pair[2] = {pon.Point, b};
            float d = GetTotalDistance(pair);
            if (d > kHeadingMinimumMetres && d < best) {
                best = d;
                chosen = b;
            }
        }
        if (chosen) {
            MapPoint p = LatLonToMapOffset(pon.Point.latitude, pon.Point.longitude);
            MapPoint b = LatLonToMapOffset(chosen->latitude, chosen->longitude);
            // The Y difference is reversed and dx is passed to atan2 first, so the angle is in
            // radians, 0 towards smaller map Y and growing towards larger X: dx = 10, dy = 0 gives
            // about 1.57.
            float dx = b.X - p.X, dy = p.Y - b.Y;
            angle = std::atan2(static_cast<double>(dx), static_cast<double>(dy));
            Piece(Number(*angle) + "]");
        }
    } catch (...) {
        Piece("ERR," + (angle ? Number(*angle) : std::string()) + "]");
    }
    PieceWithLineEnd(" - POINT SUCCESS");

    auto reply = std::make_shared<contract::PlayerPos>();
    reply->Index = newLeg;
    reply->Position = contract::Position{pon.Point.latitude, pon.Point.longitude};
    reply->NextStop = nextId;
    reply->Direction = lastStopId;
    reply->NextDistance = ToInt(nextDistance);
    reply->EndDistance = ToInt(endDistance);
    reply->RouteToEnd = Widen(*rte);
    reply->RouteToPosition = Widen(rtp);
    reply->Angle = angle;
    reply->IsOptimized = wasTracking;
    // Stored before isBusy_ is cleared, so the next frame to take the flag compares itself with
    // this reply and not an older one.
    lastPosition_.store(reply);
    isBusy_.store(false);
    return reply;
}

}  // namespace engine
