#pragma once
// The one door through which every request of the web page and of the overlay program reaches
// the native services.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace host {

class IMessageReceiverService {
public:
    virtual ~IMessageReceiverService() = default;

    // Reads `message` as an envelope {Identifier, Action, Data} and lets the identifier service
    // it names handle the action. Returns the reply envelope's JSON text, ready to be posted or
    // written as one pipe line, or nothing when nothing is to be answered (the JSON literal
    // null, an unknown identifier or action, an action that answers nothing).
    //
    // Blocks until the action is done; a key capture or a login waits for the user, so call it
    // off the UI thread. May be called from several threads at once. Throws, and answers
    // nothing, when the message or its data cannot be read (contract::JsonError,
    // InvalidMessageError) or an action's service fails; what was done before stays done.
    virtual std::optional<std::string> ExecuteMessage(std::string_view message) = 0;
};

// The interface's name in the system, as the service container's errors give it.
constexpr std::string_view SystemTypeName(std::type_identity<IMessageReceiverService>) {
    return "Vorlix_Lumo_WinUI.Services.Interfaces.IMessageReceiverService";
}

}  // namespace host
