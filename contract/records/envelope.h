#pragma once
// The envelope in which the web page and the overlay speak to the system: which service, which
// action, and the action's payload as JSON text (a JSON string holding JSON, so the payload is
// encoded twice). Replies and pushes travel in the same envelope.
#include <optional>
#include <string>

#include "contract/json/json_record.h"

namespace contract {

struct ReceiverModel {
    std::optional<std::string> Identifier;  // "layout", "app", "settings", "editor", ...
    std::optional<std::string> Action;      // e.g. "setdarkmode"
    std::optional<std::string> Data;        // the payload's JSON text
};

constexpr auto Describe(Type<ReceiverModel>) {
    return Record<ReceiverModel>(
        "ReceiverModel", RecordKind::kSetters, Field("Identifier", &ReceiverModel::Identifier),
        Field("Action", &ReceiverModel::Action), Field("Data", &ReceiverModel::Data));
}

}  // namespace contract
