/*
 * Builds the outer envelope around a record that is already JSON text, so Data carries that text
 * as a string, which ReadRequest parses separately.
 */
#include "host/identifiers/identifier_messages.h"

#include <utility>

#include "contract/records/envelope.h"

namespace host {

std::string EnvelopeText(const std::string& identifier, const std::string& action,
                         std::string data) {
    contract::ReceiverModel envelope;
    envelope.Identifier = identifier;
    envelope.Action = action;
    envelope.Data = std::move(data);
    return contract::ToJson(envelope);
}

}  // namespace host
