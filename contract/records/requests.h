#pragma once
// Request records: what an action reads from the envelope's Data. All are value records with
// nothing required; a member absent from the JSON takes its default (false, 0, null).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/json/json_record.h"
#include "contract/json/value_equality.h"
#include "contract/records/key_records.h"
#include "contract/records/route_model.h"

namespace contract {

struct ReceiverBoolData {
    bool Value = false;
};

// Also the reply of the login flow, Value then holding its status.
struct ReceiverIntData {
    std::int32_t Value = 0;
};

struct ReceiverStringData {
    std::optional<std::string> Value;
};

// A point to place on the road network, with the route's neighbouring points if any.
struct ReceiverCalculatePositionData {
    std::optional<Position> Value;
    std::optional<Position> Previous;
    std::optional<Position> Next;
};

struct ReceiverRouteData {
    std::shared_ptr<Route> Value;
};

struct ReceiverSessionData {
    std::shared_ptr<Session> Value;
};

// Route activation: the route's name, the leg to start at and the number of laps.
struct ReceiverRouteParams {
    std::optional<std::string> Key;
    std::int32_t Index = 0;
    std::int32_t Laps = 0;
};

// A whole overlay pipe line asking for the key listener; Value is the overlay window's handle.
struct ReceiverNintModelStringData {
    std::optional<std::string> Identifier;
    std::int64_t Value = 0;
};

constexpr auto Describe(Type<ReceiverBoolData>) {
    return Record<ReceiverBoolData>("ReceiverBoolData", RecordKind::kValueRecord,
                                    Field("Value", &ReceiverBoolData::Value));
}

constexpr auto Describe(Type<ReceiverIntData>) {
    return Record<ReceiverIntData>("ReceiverIntData", RecordKind::kValueRecord,
                                   Field("Value", &ReceiverIntData::Value));
}

constexpr auto Describe(Type<ReceiverStringData>) {
    return Record<ReceiverStringData>("ReceiverStringData", RecordKind::kValueRecord,
                                      Field("Value", &ReceiverStringData::Value));
}

constexpr auto Describe(Type<ReceiverCalculatePositionData>) {
    return Record<ReceiverCalculatePositionData>(
        "ReceiverCalculatePositionData", RecordKind::kValueRecord,
        Field("Value", &ReceiverCalculatePositionData::Value),
        Field("Previous", &ReceiverCalculatePositionData::Previous),
        Field("Next", &ReceiverCalculatePositionData::Next));
}

constexpr auto Describe(Type<ReceiverRouteData>) {
    return Record<ReceiverRouteData>("ReceiverRouteData", RecordKind::kValueRecord,
                                     Field("Value", &ReceiverRouteData::Value));
}

constexpr auto Describe(Type<ReceiverSessionData>) {
    return Record<ReceiverSessionData>("ReceiverSessionData", RecordKind::kValueRecord,
                                       Field("Value", &ReceiverSessionData::Value));
}

constexpr auto Describe(Type<ReceiverRouteParams>) {
    return Record<ReceiverRouteParams>(
        "ReceiverRouteParams", RecordKind::kValueRecord, Field("Key", &ReceiverRouteParams::Key),
        Field("Index", &ReceiverRouteParams::Index), Field("Laps", &ReceiverRouteParams::Laps));
}

constexpr auto Describe(Type<ReceiverNintModelStringData>) {
    return Record<ReceiverNintModelStringData>(
        "ReceiverNintModelStringData", RecordKind::kValueRecord,
        Field("Identifier", &ReceiverNintModelStringData::Identifier),
        Field("Value", &ReceiverNintModelStringData::Value));
}

}  // namespace contract
