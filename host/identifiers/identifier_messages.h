#pragma once
// What every identifier service does around its actions: reading the action's request record
// from the envelope's Data, and wrapping the reply record in the reply envelope.
#include <memory>
#include <optional>
#include <string>

#include "contract/json/json.h"
#include "host/identifiers/invalid_message_error.h"

namespace host {

// The message of a result made for a request whose Data is the JSON literal null.
inline constexpr const char* kWrongValues = "Wrong values";

// The envelope {identifier, action, data} as JSON text.
std::string EnvelopeText(const std::string& identifier, const std::string& action,
                         std::string data);

// The reply envelope: the identifier and action as received, the reply record's JSON text as
// its Data.
template <class Reply>
std::string ReplyEnvelope(const std::string& identifier, const std::string& action,
                          const Reply& reply) {
    return EnvelopeText(identifier, action, contract::ToJson(reply));
}

// The action's request record read from the envelope's Data; nullptr for the JSON literal null.
// Throws InvalidMessageError when the envelope has no Data and contract::JsonError when Data is
// not that record's JSON.
template <class Request>
std::shared_ptr<Request> ReadRequest(const std::string& action,
                                     const std::optional<std::string>& data) {
    if (!data) throw InvalidMessageError("The action \"" + action + "\" needs Data.");
    return contract::FromJson<Request>(*data);
}

}  // namespace host
