/*
 * Turns one JSON message into a call on one of six identifier services. ExecuteMessage parses the
 * envelope, lower-cases its Identifier and picks the service, and Dispatch lower-cases the Action
 * and calls Execute, whose result goes back to the caller unchanged. Exceptions from parsing and
 * from the services pass through to the caller.
 */
#include "host/messages/message_receiver_service.h"

#include <utility>

#include "contract/json/json.h"
#include "contract/records/envelope.h"
#include "host/identifiers/invalid_message_error.h"

namespace host {

// The template's body can stay in this source file because ExecuteMessage, its only caller, is
// here too.
template <class IdentifierService>
std::optional<std::string> MessageReceiverService::Dispatch(
    IdentifierService& service, const std::string& identifier,
    const contract::ReceiverModel& envelope) const {
    // Checked here rather than in ExecuteMessage, so that an unknown Identifier without an Action
    // ends in no reply and not in an exception.
    if (!envelope.Action) throw InvalidMessageError("The message names no Action.");
    return service.Execute(identifier, culture_.ToLower(*envelope.Action), envelope.Data);
}

MessageReceiverService::MessageReceiverService(LayoutIdentifierService& layout,
                                               AppIdentifierService& app,
                                               SettingsIdentifierService& settings,
                                               EditorIdentifierService& editor,
                                               OverlayIdentifierService& overlay,
                                               LoginIdentifierService& login, Culture culture)
    : layout_(layout),
      app_(app),
      settings_(settings),
      editor_(editor),
      overlay_(overlay),
      login_(login),
      culture_(std::move(culture)) {}

std::optional<std::string> MessageReceiverService::ExecuteMessage(std::string_view message) {
    const std::shared_ptr<contract::ReceiverModel> envelope =
        contract::FromJson<contract::ReceiverModel>(message);
    if (!envelope) return std::nullopt;
    if (!envelope->Identifier) throw InvalidMessageError("The message names no Identifier.");
    // The comparisons below are exact, so the Identifier is lower-cased first: "Layout" becomes
    // "layout" and matches.
    const std::string identifier = culture_.ToLower(*envelope->Identifier);

    if (identifier == "layout") return Dispatch(layout_, identifier, *envelope);
    if (identifier == "app") return Dispatch(app_, identifier, *envelope);
    if (identifier == "settings") return Dispatch(settings_, identifier, *envelope);
    if (identifier == "editor") return Dispatch(editor_, identifier, *envelope);
    if (identifier == "overlay") return Dispatch(overlay_, identifier, *envelope);
    if (identifier == "login") return Dispatch(login_, identifier, *envelope);
    return std::nullopt;
}

}  // namespace host
