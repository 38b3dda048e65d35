/*
 * Gives operations a common shape for reporting how they ended, so a failure can travel to the
 * reader as data inside a reply. The structs are aggregates filled in declaration order, with the
 * success flag first and the text last, and the Describe overloads expose those members under the
 * same names. A default-built result reads as a failure without a text, so one that was never
 * filled does not pass for a success.
 */
#pragma once
// Result records: whether an operation went through, the value in force once it is over, and a
// short text ("Ok", a fixed failure text, or the failure's own). Value records, immutable by
// convention: build them whole, e.g. BoolResultDTO{true, stored, "Ok"}.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/json/json_record.h"
#include "contract/json/value_equality.h"
#include "contract/records/key_records.h"
#include "contract/records/route_model.h"

namespace contract {

// Value is what holds after the attempt, not what was asked for: if switching a true setting off
// fails, the result is {false, true, text}, and a reader that shows Value still shows the setting
// in force.
struct BoolResultDTO {
    bool IsSuccess = false;
    bool Value = false;
    std::optional<std::string> Message;
};

struct IntResultDTO {
    bool IsSuccess = false;
    // 0 is the default as well as a possible value, so the number alone does not tell success from
    // failure; IsSuccess does.
    std::int32_t Value = 0;
    std::optional<std::string> Message;
};

// Value and Message have the same type and stand side by side, so swapping them in a braced list
// compiles. A null Value and an empty string are different states.
struct StringResultDTO {
    bool IsSuccess = false;
    std::optional<std::string> Value;
    std::optional<std::string> Message;
};

// Unlike the scalar results, a failure here hands back no earlier value: it is {false, nullptr,
// text}, so check before dereferencing.
struct RouteResultDTO {
    bool IsSuccess = false;
    std::shared_ptr<Route> Value;  // null on any failure
    std::optional<std::string> Message;
};

struct SessionResultDTO {
    bool IsSuccess = false;
    std::shared_ptr<Session> Value;
    std::optional<std::string> Message;
};

// Route activation: on failure Value is null and Index and Laps are 0.
struct RouteActivateResultDTO {
    bool IsSuccess = false;
    std::shared_ptr<RouteWorker> Value;  // the worker's own view, not a copy
    // Index and Laps are neighbours of one type, so order matters when building by position:
    // starting at leg 2 for 5 laps gives {true, view, 2, 5, "Ok"}.
    std::int32_t Index = 0;
    std::int32_t Laps = 0;
    std::optional<std::string> Message;
};

constexpr auto Describe(Type<BoolResultDTO>) {
    return Record<BoolResultDTO>(
        "BoolResultDTO", RecordKind::kValueRecord, Field("IsSuccess", &BoolResultDTO::IsSuccess),
        Field("Value", &BoolResultDTO::Value), Field("Message", &BoolResultDTO::Message));
}

constexpr auto Describe(Type<IntResultDTO>) {
    return Record<IntResultDTO>(
        "IntResultDTO", RecordKind::kValueRecord, Field("IsSuccess", &IntResultDTO::IsSuccess),
        Field("Value", &IntResultDTO::Value), Field("Message", &IntResultDTO::Message));
}

constexpr auto Describe(Type<StringResultDTO>) {
    return Record<StringResultDTO>("StringResultDTO", RecordKind::kValueRecord,
                                   Field("IsSuccess", &StringResultDTO::IsSuccess),
                                   Field("Value", &StringResultDTO::Value),
                                   Field("Message", &StringResultDTO::Message));
}

constexpr auto Describe(Type<RouteResultDTO>) {
    return Record<RouteResultDTO>(
        "RouteResultDTO", RecordKind::kValueRecord, Field("IsSuccess", &RouteResultDTO::IsSuccess),
        Field("Value", &RouteResultDTO::Value), Field("Message", &RouteResultDTO::Message));
}

constexpr auto Describe(Type<SessionResultDTO>) {
    return Record<SessionResultDTO>("SessionResultDTO", RecordKind::kValueRecord,
                                    Field("IsSuccess", &SessionResultDTO::IsSuccess),
                                    Field("Value", &SessionResultDTO::Value),
                                    Field("Message", &SessionResultDTO::Message));
}

// Nothing is required at this level, but the view under Value has its own description in
// route_model.h, where Name, Id and Hash are required.
constexpr auto Describe(Type<RouteActivateResultDTO>) {
    return Record<RouteActivateResultDTO>("RouteActivateResultDTO", RecordKind::kValueRecord,
                                          Field("IsSuccess", &RouteActivateResultDTO::IsSuccess),
                                          Field("Value", &RouteActivateResultDTO::Value),
                                          Field("Index", &RouteActivateResultDTO::Index),
                                          Field("Laps", &RouteActivateResultDTO::Laps),
                                          Field("Message", &RouteActivateResultDTO::Message));
}

}  // namespace contract
